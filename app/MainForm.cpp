#include "app/MainForm.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

#include "app/AccessibleControls.h"
#include "app/Art.h"
#include "app/ClipboardActions.h"
#include "app/CommandMessageTexts.h"
#include "app/CommandNotice.h"
#include "app/FileManager.h"
#include "app/Language.h"
#include "app/OutputQuestions.h"
#include "app/Shortcuts.h"
#include "app/WindowRestore.h"
#include "app/WindowTexts.h"
#include "engine/CommandMessages.h"
#include "engine/OutputNaming.h"
#include "shell/DropFiles.h"
#include "fibers/Fiber.h"
#include "rtl/Threads.h"
#include "ui/Filer.h"
#include "ui/UiQt.h"

extern const char TMAINFORM[];

// ---- the window

std::function<std::string(const std::string&, const std::string&)> TMainForm::SaveDialogHook;

namespace {

const QKeySequence KeyOpen(Qt::CTRL | Qt::Key_O);
const QKeySequence KeyToText(Qt::CTRL | Qt::Key_T);
const QKeySequence KeyToFile(Qt::CTRL | Qt::Key_R);
const QKeySequence KeyAbout(Qt::Key_F1);
const QKeySequence KeyCancel(Qt::Key_Escape);
const QKeySequence KeyCopy(Qt::CTRL | Qt::Key_C);
const QKeySequence KeyPaste(Qt::CTRL | Qt::Key_V);

void Describe(TControl* Control, const std::string& Name, const std::string& Description)
{
    Control->Widget()->setAccessibleName(ToQ(Name));
    Control->Widget()->setAccessibleDescription(ToQ(Description));
}

} // namespace

TMainForm::TMainForm(TComponent* AOwner) : TForm(AOwner)
{
    RegisterMainForm();
    ReadComponentText(this, TMAINFORM);
    UseDesktopFont();
    SetUpWindowAids();
    FRunner = std::make_unique<TCommandRunner>(*this, ProgressBar, tsMessageBox, FNotice, Btn_ToTextFile, Btn_ToFile);
    FRestore = std::make_unique<TWindowRestore>(*this, *FRunner, ProgressBar, FNotice,
                                                TOnProgress::Of<&TMainForm::ConverterProgress>(this), SaveDialogHook);
}

TMainForm::~TMainForm() = default;

void TMainForm::UseDesktopFont()
{
    if (QFontDatabase::hasFamily(ToQ(Font()->Name())))
        return;
    // Same size, the desktop's face: its fallback chain covers the Chinese texts.
    Font()->SetName(FromQ(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()));
}

void TMainForm::SetUpWindowAids()
{
    // The stored texts are the Chinese ones; an English desktop sees them translated.
    for (TControl* c : std::initializer_list<TControl*>{Btn_ToFile, Btn_ToTextFile, Label1, tsGroupBox})
        c->SetCaption(Tr(c->Caption()));
    TtsGroupButtons* banner = tsGroupBox->Buttons();
    for (int i = 0; i < banner->Count(); ++i)
        banner->GetItem(i)->SetHint(Tr(banner->GetItem(i)->Hint()));
    if (Tr("关于.") != "关于.")
        tsMessageBox->SetMessageLanguage(MlEnglish);

    // Tooltips name the keys; the same keys work wherever the focus is.
    const auto withKey = [](const std::string& Text, const QKeySequence& Keys) {
        return Text + " (" + KeyName(Keys) + ")";
    };
    TtsToolButton* about = banner->GetItem(0)->Button();
    TtsToolButton* open = banner->GetItem(1)->Button();
    about->Widget()->setToolTip(ToQ(withKey(about->Hint(), KeyAbout)));
    open->Widget()->setToolTip(ToQ(withKey(open->Hint(), KeyOpen)));
    Btn_ToTextFile->Widget()->setToolTip(ToQ(withKey(Btn_ToTextFile->Caption(), KeyToText)));
    Btn_ToFile->Widget()->setToolTip(ToQ(withKey(Btn_ToFile->Caption(), KeyToFile)));
    ProgressBar->Widget()->setToolTip(ToQ(Arg(Tr("按 %1 取消正在运行的命令."), KeyName(KeyCancel))));

    InstallAccessibleControls();
    Widget()->setAccessibleDescription(ToQ(Tr("把任意文件转换为十六进制文本, 或从文本还原文件.")));
    Describe(Btn_ToTextFile, Btn_ToTextFile->Caption(), withKey(Tr("把所示的文件转换为文本, 写在它旁边."), KeyToText));
    Describe(Btn_ToFile, Btn_ToFile->Caption(), withKey(Tr("从所示的文本还原文件, 写在它旁边."), KeyToFile));
    Describe(about, about->Hint(), KeyName(KeyAbout));
    Describe(open, open->Hint(), KeyName(KeyOpen));
    const std::string dropHelp =
        Arg(Arg(Arg(Tr("拖放文件到此, 或按 %1 打开文件. %2 复制它的文本形式, %3 粘贴文本形式以还原."), KeyName(KeyOpen)),
                KeyName(KeyCopy)),
            KeyName(KeyPaste));
    Describe(tsGroupBox, tsGroupBox->Caption(), dropHelp);
    Describe(tsFileDragDrop, Tr("文件"), dropHelp);
    // The spinner is named by the label beside it, as it reads: a voice-control user says what
    // they see.
    std::string lineLengthName = Label1->Caption();
    while (!lineLengthName.empty() && (lineLengthName.back() == ' ' || lineLengthName.back() == ':'))
        lineLengthName.pop_back();
    const std::string lineLengthHelp = Tr("0 到 100; 0 把所有字节放在一行.");
    Describe(Label1, Label1->Caption(), lineLengthHelp);
    Describe(Sp_LineLength, lineLengthName, lineLengthHelp);
    Describe(ProgressBar, Tr("进度"), FromQ(ProgressBar->Widget()->toolTip()));

    InstallWindowKeys(Widget(), {
        {KeyOpen, [this] { tsGroupBoxButtons1Click(this); }},
        {KeyToText, [this] { Btn_ToTextFile->Click(); }},
        {KeyToFile, [this] { Btn_ToFile->Click(); }},
        {KeyAbout, [this] { tsGroupBoxButtons0Click(this); }},
        {KeyCancel, [this] { CancelCommand(); }},
        {KeyCopy, [this] { CopyTextForm(); }},
        {KeyPaste, [this] { PasteToRestore(); }},
    });
    InstallMenuKeys(Widget());

    // The whole window takes files, as the drop control does; dragged out onto a folder, the
    // shown file is converted or restored into it.
    tsFileDragDrop->TakeDropsFor(Widget());
    tsFileDragDrop->OnDropPath = TOnDropPath::Of<&TMainForm::tsFileDragDropDropPath>(this);
    QWidget* drop = tsFileDragDrop->Widget();
    drop->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(drop, &QWidget::customContextMenuRequested, drop, [this, drop](const QPoint& At) {
        QMenu* menu = CreateDropMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(drop->mapToGlobal(At));
    });

    FNotice = new TCommandNotice(Widget());
    FNotice->setFont(Font()->ToQFont());
    const TRect bar = ProgressBar->BoundsRect();
    FNotice->setGeometry(bar.Left, bar.Top - 3, bar.Right - bar.Left, bar.Bottom - bar.Top + 5);

    // Tab goes round in reading order: the strip, the banner's buttons, the line length, the
    // commands, and the notice's button while it shows.
    QWidget* chain[] = {drop, open->Widget(), about->Widget(), Sp_LineLength->Widget(), Btn_ToTextFile->Widget(),
                        Btn_ToFile->Widget(), FNotice->FolderButton()};
    for (size_t i = 1; i < std::size(chain); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

QMenu* TMainForm::CreateDropMenu()
{
    auto* menu = new QMenu(Widget());
    const bool shown = FileExists(tsFileDragDrop->Filename());
    const TClipboardOffer offer = ClipboardOffer();
    QAction* copy = menu->addAction(ToQ(Tr("复制文本形式")), [this] { CopyTextForm(); });
    copy->setShortcut(KeyCopy);
    copy->setEnabled(shown && !CommandRunning());
    QAction* paste = menu->addAction(ToQ(Tr("粘贴以还原")), [this] { PasteToRestore(); });
    paste->setShortcut(KeyPaste);
    paste->setEnabled(!CommandRunning() && (!offer.Files.empty() || !offer.Text.empty()));
    menu->addSeparator();
    QAction* folder = menu->addAction(ToQ(Tr("打开所在文件夹")), [this] { OpenContainingFolder(); });
    folder->setEnabled(shown);
    return menu;
}

void TMainForm::FormCreate(TObject*)
{
    FHexquill = new TtsHexquill;
    FHexquill->SetOnToTexProgress(TOnProgress::Of<&TMainForm::ConverterProgress>(this));
    FHexquill->SetOnToFileProgress(TOnProgress::Of<&TMainForm::ConverterProgress>(this));
}

void TMainForm::FormDestroy(TObject*)
{
    // A command still at work uses the converter and is writing: stop it, and let it come back
    // and clean up first, so nothing is written once the window is gone.
    CancelCommand();
    while (CommandRunning())
        CheckSynchronize(10);
    TtsHexquill* converter = FHexquill;
    FHexquill = nullptr;
    delete converter;
}

void TMainForm::DoClose(TCloseAction& Action)
{
    CancelCommand();
    TForm::DoClose(Action);
}

std::string TMainForm::AboutText()
{
    return Tr("软件: Hexquill") + "\r\n" + Tr("版本: 1.0.0.2") + "\r\n" + Tr("作者: 青羽工作室 (示例)") + "\r\n" +
           Tr("邮箱: hexquill@example.com") + "\r\n" + Tr("主页: https://www.example.org/hexquill");
}

void TMainForm::tsGroupBoxButtons0Click(TObject*)
{
    tsMessageBox->InformationDlg(AboutText());
}

void TMainForm::tsGroupBoxButtons1Click(TObject*)
{
    OpenDialog->SetFileName("");
    OpenDialog->SetInitialDir(ShownFolder());
    if (OpenDialog->Execute())
        ShowFile(OpenDialog->FileName());
}

void TMainForm::ShowFile(const std::string& File)
{
    tsFileDragDrop->SetFilename(File);
    ProgressBar->SetPartsComplete(0);
    FNotice->hide();
    ShowTitle();
}

void TMainForm::ShowStartFile(const std::string& File)
{
    ShowFile(File);
    if (FileExists(File))
        return;
    // Said once the window is up, so the box has a window to stand over.
    QTimer::singleShot(0, Widget(), [this, File] {
        if (tsFileDragDrop->Filename() == File)
            tsMessageBox->WarningDlg(AboutFile(File, Tr(SFileNotFound)));
    });
}

void TMainForm::tsFileDragDropReceiveFile(const std::string& Filename)
{
    ProgressBar->SetPartsComplete(0);
    FNotice->hide();
    // The control takes a drop's files one after the other and keeps the last; once the drop
    // is through, the window says which one that is.
    FDropTaken = Filename;
    if (++FDropCount == 1)
        QTimer::singleShot(0, Widget(), [this] { ReportDrop(); });
    ShowTitle();
}

void TMainForm::ReportDrop()
{
    const int count = std::exchange(FDropCount, 0);
    if (count > 1)
        FNotice->ShowNotice(Arg(Arg(Tr("放下了 %1 个文件, 只取最后一个: %2"), std::to_string(count)),
                                ShownPath(ExtractFileName(FDropTaken))),
                            "");
}

void TMainForm::ShowTitle()
{
    const std::string name = ExtractFileName(tsFileDragDrop->Filename());
    const std::string title = name.empty() ? std::string("Hexquill") : ShownPath(name) + " - Hexquill";
    if (title == Caption())
        return;
    SetCaption(title);
    // The frame is named by its title: a screen reader hears of the new one.
    QAccessibleEvent named(Widget(), QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
}

std::string TMainForm::ShownFolder() const
{
    const std::string shown = tsFileDragDrop->Filename();
    if (!shown.empty() && DirectoryExists(ExtractFilePath(shown)))
        return ExtractFilePath(shown);
    return "";
}

void TMainForm::tsFileDragDropDropPath(const std::string& Path)
{
    const std::string file = tsFileDragDrop->Filename();
    if (file.empty() || CommandRunning() || TFiber::Current())
        return;
    // A text form with a header gives back its file; anything else gives its text form. A
    // damaged header goes the restore's way too, which says what is wrong with it.
    bool restore = false;
    try {
        const TTextHeader header = ReadTextHeader(file);
        restore = header.Decided && header.Found;
    } catch (const ECommandError&) {
        restore = true;
    } catch (const Exception&) {
        // Unreadable: the command's own check says so.
    }
    // The clicks settle their output in this folder instead of beside the file.
    FOutputFolder = Path;
    struct TReset {
        std::string& Folder;
        ~TReset() { Folder.clear(); }
    } reset{FOutputFolder};
    if (restore)
        Btn_ToFileClick(this);
    else
        Btn_ToTextFileClick(this);
}

void TMainForm::OpenContainingFolder()
{
    const std::string file = tsFileDragDrop->Filename();
    if (FileExists(file))
        ShowInFolder(file);
}

// ---- the commands
//
// Each command's click settles what to do, asking the user (a missing file, a file too large,
// replacing an output) before any fiber exists. It then re-runs itself in a fiber, which checks
// again without showing anything: a box there would run a nested event loop on the fiber's
// stack. A failed second check raises ECommandRefused, which the runner's RunInFiber shows once
// the fiber has left.

void TMainForm::Btn_ToTextFileClick(TObject*)
{
    // The converter is shared; a command already at work keeps it.
    if (CommandRunning())
        return;
    const std::string fileName = tsFileDragDrop->Filename();
    if (TFiber::Current()) {
        // The fiber's round: the click settled the plan; only a vanished file stops it now.
        if (!FileExists(FPlan.File))
            throw ECommandRefused(AboutFile(FPlan.File, Tr(SFileNotFound)));
        const TConvertPlan plan = FPlan;
        FRunner->BeginCommand();
        const std::optional<TCommandResult> result = FRunner->RunOnWorker([this, plan] {
            TConvertRequest request;
            request.Source = plan.File;
            request.LineLength = plan.LineLength;
            request.Output = plan.Output;
            request.Overwrite = plan.Overwrite;
            request.Sync = true;
            return ConvertToText(request, FRunner->WorkerProgress(false), FHexquill);
        });
        if (!result)
            return;
        FRunner->EndCommand();
        FNotice->ShowSaved(result->OutputPath);
        return;
    }
    if (!FileExists(fileName)) {
        tsMessageBox->ErrorDlg(AboutFile(fileName, Tr(SFileNotFound)));
        return;
    }
    ProgressBar->SetPartsComplete(0);
    const int32_t lineLength = Sp_LineLength->Value();
    FHexquill->SetLineLength(lineLength);
    if (FileSizeOf(fileName) > MaxConvertFileSize) {
        tsMessageBox->WarningDlg(AboutFile(fileName, Tr(SFileTooLarge)));
        tsFileDragDrop->SetFilename("");
        ShowTitle();
        return;
    }
    TConvertRequest request;
    request.Source = fileName;
    request.Output = FOutputFolder;
    TConvertPlan plan;
    plan.File = fileName;
    plan.LineLength = lineLength;
    plan.Output = ConvertOutputPath(request);
    if (!MayWrite(Handle(), plan.File, plan.Output, plan.Overwrite))
        return;
    FPlan = plan;
    FRunner->RunInFiber(TNotifyEvent::Of<&TMainForm::Btn_ToTextFileClick>(this));
}

void TMainForm::Btn_ToFileClick(TObject*)
{
    if (CommandRunning() || TFiber::Current())
        return;
    const std::string fileName = tsFileDragDrop->Filename();
    if (!FileExists(fileName)) {
        tsMessageBox->ErrorDlg(AboutFile(fileName, Tr(SFileNotFound)));
        return;
    }
    // The bar starts empty: a failed or cancelled restore leaves no stale 100 %.
    ProgressBar->SetPartsComplete(0);
    FRestore->Start(TextRestorePlan(fileName, FOutputFolder));
}

void TMainForm::CopyTextForm()
{
    if (CommandRunning() || TFiber::Current())
        return;
    const std::string fileName = tsFileDragDrop->Filename();
    if (!FileExists(fileName)) {
        tsMessageBox->ErrorDlg(AboutFile(fileName, Tr(SFileNotFound)));
        return;
    }
    if (FileSizeOf(fileName) > MaxConvertFileSize) {
        tsMessageBox->WarningDlg(AboutFile(fileName, Tr(SFileTooLarge)));
        return;
    }
    ProgressBar->SetPartsComplete(0);
    FPlan = TConvertPlan{};
    FPlan.File = fileName;
    FPlan.LineLength = Sp_LineLength->Value();
    FRunner->RunInFiber(TNotifyEvent::Of<&TMainForm::CopyTextFormInFiber>(this));
}

void TMainForm::CopyTextFormInFiber(TObject*)
{
    const TConvertPlan plan = FPlan;
    std::string text;
    FRunner->BeginCommand();
    const std::optional<TCommandResult> result = FRunner->RunOnWorker([this, plan, &text] {
        TConvertRequest request;
        request.Source = plan.File;
        request.LineLength = plan.LineLength;
        request.MaxSize = MaxConvertFileSize;
        TCommandProgress progress = FRunner->WorkerProgress(false);
        // The window's converter is not used here: its events come through OnProgress.
        progress.OnProgress = TOnProgress::Of<&TMainForm::ConverterProgress>(this);
        text = TextFormOf(request, progress);
        return TCommandResult{};
    });
    if (!result)
        return;
    FRunner->EndCommand();
    CopyToClipboard(text);
    FNotice->ShowNotice(Tr("文本形式已复制到剪贴板."), "");
}

void TMainForm::PasteToRestore()
{
    if (CommandRunning() || TFiber::Current())
        return;
    const TClipboardOffer offer = ClipboardOffer();
    if (!offer.Files.empty()) {
        // A file copied in a file manager: shown as if it was dropped.
        tsFileDragDrop->Perform(WM_DROPFILES, reinterpret_cast<WPARAM>(DragCreateList(offer.Files)), 0);
        return;
    }
    std::unique_ptr<TPastedText> pasted;
    try {
        pasted = std::make_unique<TPastedText>(offer.Text);
    } catch (const ECommandError& e) {
        tsMessageBox->ErrorDlg(Tr("剪贴板中没有文本形式.") + "\n" + DisplayText(WindowText(e.Content())));
        return;
    } catch (const Exception& e) {
        tsMessageBox->ErrorDlg(Tr("剪贴板中没有文本形式.") + "\n" + e.Message());
        return;
    }
    const TRestorePlan plan = PasteRestorePlan(pasted->Path(), ShownFolder());
    ProgressBar->SetPartsComplete(0);
    FRunner->KeepUntilEnd(std::move(pasted));
    FRestore->Start(plan);
}

void TMainForm::CancelCommand()
{
    FRunner->CancelCommand();
}

void TMainForm::ConverterProgress(int64_t Position, int64_t Max)
{
    FRunner->TakeProgress(Position, Max);
    if (OnWorkerProgress)
        OnWorkerProgress(Position, Max);
}

// ---- the stored form's classes

void RegisterMainForm()
{
    static const bool done = [] {
        RegisterTsExtCtrls();
        RegisterTsDialogs();
        RegisterTsStdCtrls();
        using F = TMainForm;
        RegisterClass<F, TForm>("TMainForm")
            .Field("Btn_ToFile", &F::Btn_ToFile)
            .Field("Btn_ToTextFile", &F::Btn_ToTextFile)
            .Field("tsMessageBox", &F::tsMessageBox)
            .Field("tsGroupBox", &F::tsGroupBox)
            .Field("tsFileDragDrop", &F::tsFileDragDrop)
            .Field("Label1", &F::Label1)
            .Field("Sp_LineLength", &F::Sp_LineLength)
            .Field("ProgressBar", &F::ProgressBar)
            .Field("ImageList", &F::ImageList)
            .Field("OpenDialog", &F::OpenDialog)
            .Method<TNotifyEvent, &F::FormCreate>("FormCreate")
            .Method<TNotifyEvent, &F::FormDestroy>("FormDestroy")
            .Method<TNotifyEvent, &F::Btn_ToTextFileClick>("Btn_ToTextFileClick")
            .Method<TNotifyEvent, &F::Btn_ToFileClick>("Btn_ToFileClick")
            .Method<TNotifyEvent, &F::tsGroupBoxButtons0Click>("tsGroupBoxButtons0Click")
            .Method<TNotifyEvent, &F::tsGroupBoxButtons1Click>("tsGroupBoxButtons1Click")
            .Method<TOnReceiveFile, &F::tsFileDragDropReceiveFile>("tsFileDragDropReceiveFile");
        return true;
    }();
    (void)done;
}

// ---- start-up and shut-down of the unit

HCURSOR LoadCursorResource(const std::string& Name)
{
    if (Name != "CAT_DRAG_COPY")
        return nullptr;
    const TMonoCursorArt art = DragCopyCursorArt();
    return CreateCursor(0, 0, TMonoCursorArt::Size, TMonoCursorArt::Size, art.AndMask.data(), art.XorMask.data());
}

TMainUnit::TMainUnit() : FCursor(LoadCursorResource("CAT_DRAG_COPY"))
{
    Screen->SetCursors(crCatDragCopy, FCursor);
}

TMainUnit::~TMainUnit()
{
    // The table answers an arrow of its own for an empty slot; only our handle is ours to free.
    if (FCursor && Screen->Cursors(crCatDragCopy) == FCursor) {
        Screen->SetCursors(crCatDragCopy, nullptr);
        DestroyCursor(FCursor);
    }
}
