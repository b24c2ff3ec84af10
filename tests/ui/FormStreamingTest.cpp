// Stored forms: nested objects, collections, binary values, events by method name, component
// references, the Loaded order, and writing back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rtl/Classes.h"
#include "ui/Filer.h"
#include "ui/Forms.h"
#include "ui/ImgList.h"
#include "ui/StdCtrls.h"

namespace {

std::vector<std::string> GLoaded;

enum TShade : uint8_t { shLight, shDark };

struct TSlot : TCollectionItem {
    using TCollectionItem::TCollectionItem;
    int Size() const { return FSize; }
    void SetSize(int V) { FSize = V; }
    int FSize = 0;
    TNotifyEvent OnPick;
};

// A box with an enumeration, a collection, a reference, and a binary value stored as
// N, Count, then Count 32-bit values (little-endian).
struct TBox : TCustomControl {
    explicit TBox(TComponent* Owner) : TCustomControl(Owner), Slots(TCollection::ItemClassOf<TSlot>()) {}
    void Loaded() override
    {
        TCustomControl::Loaded();
        GLoaded.push_back(Name() + (Images ? "+images" : ""));
    }
    TShade Shade() const { return FShade; }
    void SetShade(TShade V) { FShade = V; }
    void DefineProperties(TFiler& Filer) override
    {
        TCustomControl::DefineProperties(Filer);
        Filer.DefineBinaryProperty("Values", TStreamProc::Of<&TBox::ReadValues>(this),
                                   TStreamProc::Of<&TBox::WriteValues>(this), !Values.empty());
    }
    void ReadValues(TStream* S)
    {
        uint32_t n = 0;
        S->ReadBuffer(&n, 4);
        int32_t count = 0;
        S->ReadBuffer(&count, 4);
        Values.assign(static_cast<size_t>(count), 0);
        S->ReadBuffer(Values.data(), 4 * count);
    }
    void WriteValues(TStream* S)
    {
        const uint32_t n = static_cast<uint32_t>(4 + 4 * Values.size());
        const int32_t count = static_cast<int32_t>(Values.size());
        S->WriteBuffer(&n, 4);
        S->WriteBuffer(&count, 4);
        S->WriteBuffer(Values.data(), static_cast<int64_t>(4 * Values.size()));
    }
    TShade FShade = shLight;
    TCollection Slots;
    TImageList* Images = nullptr;
    std::vector<int32_t> Values;
};

struct TTestForm : TForm {
    explicit TTestForm(TComponent* Owner) : TForm(Owner) {}
    void Loaded() override
    {
        TForm::Loaded();
        GLoaded.push_back(Name());
    }
    void Picked(TObject* Sender) { Picks.push_back(Sender); }
    void Clicked(TObject*) { ++Clicks; }
    TBox* Box = nullptr;
    TSpeedButton* Go = nullptr;
    std::vector<TObject*> Picks;
    int Clicks = 0;
};

void Register()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterClass<TSlot, TCollectionItem>("TSlot")
        .Int("Size", &TSlot::Size, &TSlot::SetSize)
        .Event<TNotifyEvent>("OnPick", &TSlot::OnPick);
    RegisterClass<TBox, TCustomControl>("TBox")
        .Enum<TShade>("Shade", &TBox::Shade, &TBox::SetShade, {"shLight", "shDark"}).Default(shLight)
        .Object("Slots", [](TBox& b) { return &b.Slots; })
        .Component<TImageList>("Images", [](TBox& b) { return b.Images; }, [](TBox& b, TImageList* v) { b.Images = v; });
    RegisterClass<TTestForm, TForm>("TTestForm")
        .Field("Box", &TTestForm::Box)
        .Field("Go", &TTestForm::Go)
        .Method<TNotifyEvent, &TTestForm::Picked>("Picked")
        .Method<TNotifyEvent, &TTestForm::Clicked>("Clicked");
}

const char* const kForm = R"(object TestForm: TTestForm
  Left = 0
  Top = 0
  BorderStyle = bsDialog
  Caption = 'Hex'#20320'quill'
  ClientHeight = 120
  ClientWidth = 403
  Color = clWhite
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Tahoma'
  Font.Style = [fsBold]
  Position = poDesktopCenter
  PixelsPerInch = 96
  TextHeight = 13
  object Box: TBox
    Left = 0
    Top = 0
    Width = 403
    Height = 65
    Align = alTop
    Caption = '拖放文件到此'
    Shade = shDark
    Images = Pictures
    Slots = <
      item
        Size = 2
        OnPick = Picked
      end
      item
        Size = 0
      end>
    Values = {
      0C000000020000000F0000FFDFEFFF00}
    object Go: TSpeedButton
      Left = 305
      Top = 71
      Width = 90
      Height = 21
      Caption = 'It''s'
      OnClick = Clicked
    end
  end
  object Pictures: TImageList
    Left = 8
  end
end
)";

class FilerTest : public testing::Test {
protected:
    void SetUp() override
    {
        Register();
        GLoaded.clear();
        Form = new TTestForm(nullptr);
    }
    void TearDown() override { TComponent::Free(Form); }
    TTestForm* Form;
};

TEST_F(FilerTest, ReadsNestedObjectsCollectionsBinaryEventsAndReferences)
{
    ReadComponentText(Form, kForm);
    EXPECT_EQ(Form->Caption(), "Hex你quill");
    EXPECT_EQ(Form->BorderStyle(), bsDialog);
    EXPECT_EQ(Form->ClientWidth(), 403);
    EXPECT_EQ(Form->Color(), clWhite);
    EXPECT_EQ(Form->Font()->Style(), fsBold);
    ASSERT_NE(Form->Box, nullptr);
    TBox* box = Form->Box;
    EXPECT_EQ(box->Parent(), Form);
    EXPECT_EQ(box->Owner(), Form);
    EXPECT_EQ(box->Caption(), "拖放文件到此");
    EXPECT_EQ(box->Shade(), shDark);
    EXPECT_EQ(box->Images, Form->FindComponent("Pictures"));
    EXPECT_EQ(box->Values, (std::vector<int32_t>{static_cast<int32_t>(0xFF00000F), 0x00FFEFDF}));
    ASSERT_EQ(box->Slots.Count(), 2);
    auto* slot = static_cast<TSlot*>(box->Slots.Items(0));
    EXPECT_EQ(slot->Size(), 2);
    ASSERT_TRUE(slot->OnPick);
    slot->OnPick(box);
    EXPECT_EQ(Form->Picks, std::vector<TObject*>{box});
    EXPECT_FALSE(static_cast<TSlot*>(box->Slots.Items(1))->OnPick);
    ASSERT_NE(Form->Go, nullptr);
    EXPECT_EQ(Form->Go->Parent(), box);
    EXPECT_EQ(Form->Go->Owner(), Form);
    EXPECT_EQ(Form->Go->Caption(), "It's");
    Form->Go->Click();
    EXPECT_EQ(Form->Clicks, 1);
    // Loaded runs after every reference is set, for each object in creation order.
    EXPECT_EQ(GLoaded, (std::vector<std::string>{"TestForm", "Box+images"}));
    EXPECT_FALSE(box->HasState(csLoading));
    EXPECT_FALSE(Form->HasState(csLoading | csReading));
}

TEST_F(FilerTest, WritesWhatItReadsBinaryValuesByteForByte)
{
    ReadComponentText(Form, kForm);
    const std::string text = WriteComponentText(Form);
    EXPECT_NE(text.find("0C000000020000000F0000FFDFEFFF00"), std::string::npos) << text;
    EXPECT_NE(text.find("OnPick = Picked"), std::string::npos) << text;
    EXPECT_NE(text.find("Images = Pictures"), std::string::npos) << text;
    EXPECT_EQ(text.find("Shade = shLight"), std::string::npos);

    GLoaded.clear();
    auto* copy = new TTestForm(nullptr);
    ReadComponentText(copy, text);
    EXPECT_EQ(copy->Box->Values, Form->Box->Values);
    EXPECT_EQ(copy->Box->Slots.Count(), 2);
    EXPECT_EQ(copy->Caption(), Form->Caption());
    EXPECT_EQ(copy->Font()->Style(), fsBold);
    EXPECT_EQ(copy->Go->Caption(), "It's");
    EXPECT_EQ(WriteComponentText(copy), text);
    TComponent::Free(copy);
}

TEST_F(FilerTest, AnEmptyBinaryValueIsNotWritten)
{
    ReadComponentText(Form, kForm);
    Form->Box->Values.clear();
    EXPECT_EQ(WriteComponentText(Form).find("Values"), std::string::npos);
}

TEST_F(FilerTest, MistakesAreReportedWithTheirPlace)
{
    struct Case {
        const char* Text;
        const char* Expect;
    };
    const Case cases[] = {
        {"object F: TTestForm\n  Nonsense = 1\nend\n", "F.Nonsense"},
        {"object F: TTestForm\n  object B: TNoSuchClass\n  end\nend\n", "TNoSuchClass"},
        {"object F: TTestForm\n  OnCreate = Missing\nend\n", "Missing"},
        {"object F: TTestForm\n  object B: TBox\n    Images = Nowhere\n  end\nend\n", "Nowhere"},
        {"object F: TTestForm\n  object B: TBox\n    Shade = shPurple\n  end\nend\n", "B.Shade"},
        {"object F: TTestForm\n  Caption = 'open\nend\n", "Line 2"},
        {"object F: TTestForm\n  Left = 1\n", "'end' expected"},
        {"object F: TTestForm\n  object B: TBox\n    Values = {0C00}\n  end\nend\n", "B.Values"},
        // Numbers that fit no target, and nesting deep enough to exhaust the stack.
        {"object F: TTestForm\n  ClientHeight = 1e20\nend\n", "Line 2: Error reading F.ClientHeight: Range check error"},
        {"object F: TTestForm\n  ClientHeight = 1e999\nend\n", "Line 2: Invalid number"},
        {"object F: TTestForm\n  ClientWidth = 4294967296\nend\n", "Line 2: Error reading F.ClientWidth: Range check error"},
        {"object F: TTestForm\n  Caption = #99999999999999999999999\nend\n", "Line 2: Invalid character code"},
        {"object F: TTestForm\n  Tag = -$8000000000000000\nend\n", "Line 2: Invalid number"},
        {"object F: TTestForm\n  Color = 4294967296\nend\n", "Line 2: Error reading F.Color: Range check error"},
        {"object F: TTestForm\n  Cursor = 40000\nend\n", "Line 2: Error reading F.Cursor: Range check error"},
        {"object F: TTestForm\n  Font.Charset = 256\nend\n", "Line 2: Error reading F.Font.Charset: Range check error"},
    };
    std::vector<Case> deep;
    std::string parens = "object F: TTestForm\n  Tag = " + std::string(9900, '(') + "\nend\n";
    std::string objects = "object F: TTestForm\n";
    for (int i = 0; i < 9900; ++i)
        objects += "object P" + std::to_string(i) + ": TLabel\n";
    for (const std::string* text : {&parens, &objects}) {
        auto* f = new TTestForm(nullptr);
        try {
            ReadComponentText(f, *text);
            ADD_FAILURE() << "no error for deep nesting";
        } catch (const EReadError& e) {
            EXPECT_NE(e.Message().find("Nested too deeply"), std::string::npos) << e.Message();
        }
        TComponent::Free(f);
    }
    for (const Case& c : cases) {
        auto* f = new TTestForm(nullptr);
        try {
            ReadComponentText(f, c.Text);
            ADD_FAILURE() << "no error for: " << c.Text;
        } catch (const EReadError& e) {
            EXPECT_NE(e.Message().find(c.Expect), std::string::npos) << e.Message();
        }
        TComponent::Free(f);
    }
}

TEST_F(FilerTest, AShownFormReadsBackShown)
{
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        auto* f = new TTestForm(nullptr);
        f->SetName("F");
        f->SetVisible(shown);
        const std::string text = WriteComponentText(f);
        auto* copy = new TTestForm(nullptr);
        ReadComponentText(copy, text);
        EXPECT_EQ(copy->Visible(), shown) << text;
        EXPECT_EQ(WriteComponentText(copy), text);
        TComponent::Free(copy);
        TComponent::Free(f);
    }
}

TEST_F(FilerTest, AFailedCreateLeavesNothingBehind)
{
    TComponent owner(nullptr);
    EXPECT_THROW(CreateComponentFromText("object L: TLabel\n  Caption = 1\nend\n", &owner), EReadError);
    EXPECT_EQ(owner.ComponentCount(), 0);
}

TEST_F(FilerTest, CreatesATopObjectByClassName)
{
    TComponent owner(nullptr);
    TComponent* c = CreateComponentFromText("object L: TLabel\n  Caption = 'x'\n  Visible = False\nend\n", &owner);
    auto* label = dynamic_cast<TLabel*>(c);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Owner(), &owner);
    EXPECT_EQ(label->Caption(), "x");
    EXPECT_FALSE(label->Visible());
}

}  // namespace
