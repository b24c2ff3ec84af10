/*
 * Parses the text form format into a live component tree. TFormReader pulls tokens from TLexer,
 * reuses or creates the root, builds child components and sets published properties through class
 * info. Component references are queued as fixups and resolved only after the whole text is read,
 * so a reference may name an object declared later. After that, csReading is cleared and Loaded
 * runs on every component read, in creation order. A binary block that matches no published
 * property goes through DefineProperties to the matching read callback, and errors reach the
 * caller as EReadError with line and Object.Property context.
 */
#include "ui/Filer.h"

#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "ui/Controls.h"
#include "ui/FilerInternal.h"
#include "ui/FormLexer.h"

using FilerDetail::SameText;
using FilerDetail::TLexer;
using FilerDetail::TTok;
using FilerDetail::TToken;

// ---- reading

namespace {

class TFormReader;

// Filer passed to DefineProperties while reading. Of all the binary properties an object defines,
// it answers only the first one whose name matches FName case-insensitively and that has a read
// callback. It gives that callback FBytes through a memory stream, and Handled tells ReadProperty
// whether any definition took the value.
class TReaderFiler : public TFiler {
public:
    TReaderFiler(TComponent* Root, const std::string& Name, const std::vector<uint8_t>& Bytes)
        : FName(Name), FBytes(Bytes)
    {
        FRoot = Root;
    }
    void DefineBinaryProperty(const std::string& Name, TStreamProc ReadData, TStreamProc, bool) override
    {
        if (Handled || !SameText(Name, FName) || !ReadData)
            return;
        Handled = true;
        TMemoryStream s;
        // Empty data skips the write, so the callback still gets a valid, empty stream.
        if (!FBytes.empty())
            s.WriteBuffer(FBytes.data(), static_cast<int64_t>(FBytes.size()));
        // Writing leaves the position at the end, so the stream is rewound before the callback
        // reads from it.
        s.SetPosition(0);
        ReadData(&s);
    }
    bool Handled = false;

private:
    std::string FName;
    // Held by reference: the vector must outlive the filer, which ReadProperty ensures by keeping
    // both in the same scope.
    const std::vector<uint8_t>& FBytes;
};

// One-shot reader for a single text, driven by one ReadTop call. FRoot is either the caller's root
// or null until the first object is created. When null, that first object becomes the root and the
// owner of every object below it.
class TFormReader {
public:
    TFormReader(TComponent* Root, const std::string& Text) : FRoot(Root), FLex(Text) {}

    // The top object when the reader created it.
    TComponent* Top() const noexcept { return FCreatedTop; }

    // Reads exactly one top object and requires that nothing follows it. Fixups and Loaded run
    // only after the whole text has parsed, so a parse error leaves references unresolved and
    // Loaded uncalled.
    TComponent* ReadTop(TComponent* Owner)
    {
        TComponent* top = ReadObject(nullptr, Owner, true);
        if (FLex.Tok().Kind != TTok::End)
            FLex.Fail("End of text expected");
        Finish();
        return top;
    }

private:
    // A component reference deferred to Finish. Where keeps the Name.Prop label for the error
    // message, because the token's line is no longer at hand by then.
    struct TFixup {
        TPersistent* Target;
        const TPropInfo* Prop;
        std::string Name;
        std::string Where;
    };

    // Builds the Object.Property error label. It falls back to the class name for unnamed
    // components and for non-components such as collection items, so an unnamed TButton with
    // property Caption gives TButton.Caption.
    std::string Where(TPersistent* Obj, const std::string& Prop) const
    {
        std::string n;
        if (auto* c = dynamic_cast<TComponent*>(Obj))
            n = c->Name();
        if (n.empty())
            n = Obj->ClassName();
        return n + "." + Prop;
    }

    // Forms nest a few levels deep; a text nesting far deeper would only exhaust the stack.
    static constexpr int MaxDepth = 64;

    // Depth guard shared by objects, values and collections. The destructor decrements during
    // stack unwinding too, so FDepth stays balanced when a parse error passes through.
    struct TNested {
        explicit TNested(TFormReader& R) : Reader(R)
        {
            if (++Reader.FDepth > MaxDepth)
                Reader.FLex.Fail("Nested too deeply");
        }
        ~TNested() { --Reader.FDepth; }
        TFormReader& Reader;
    };

    // Parses one 'object|inherited|inline Name: Class ... end' block. With a single identifier,
    // that identifier is taken as the class and the object stays unnamed. The top object reuses
    // FRoot when one was given; any other object is created from the registered class, with the
    // root as its owner.
    TComponent* ReadObject(TWinControl* Parent, TComponent* Owner, bool Top)
    {
        TNested nested(*this);
        if (!FLex.IsIdent("object") && !FLex.IsIdent("inherited") && !FLex.IsIdent("inline"))
            FLex.Fail("'object' expected");
        FLex.Next();
        std::string name = FLex.ExpectIdent();
        std::string cls;
        if (FLex.IsSymbol(':')) {
            FLex.Next();
            cls = FLex.ExpectIdent();
        } else {
            cls = name;
            name.clear();
        }
        TComponent* obj = nullptr;
        if (Top && FRoot) {
            obj = FRoot;
        } else {
            TClassInfo* info = FindClassInfo(cls);
            if (!info || !info->Create)
                FLex.Fail("Class " + cls + " not found");
            TComponent* owner = FRoot ? FRoot : Owner;
            obj = info->Create(owner);
            // The first created object becomes the root, so later objects are owned by it and
            // fixups are resolved against it.
            if (!FRoot) {
                FRoot = obj;
                FCreatedTop = obj;
            }
        }
        // csReading stays set until Finish clears it. FLoaded records creation order for the later
        // Loaded calls.
        obj->SetState(csLoading | csReading, true);
        FLoaded.push_back(obj);
        // A named child is also stored in the root's published field of the same name, if the
        // root's class info declares one.
        if (!name.empty() && obj != FRoot) {
            obj->SetName(name);
            if (const TClassInfo* rootInfo = ClassInfoOf(FRoot))
                if (const TFieldInfo* f = rootInfo->FindField(name))
                    f->Set(FRoot, obj);
        } else if (!name.empty()) {
            obj->SetName(name);
        }
        // Only controls get a parent, and only when the enclosing object is a TWinControl; the
        // root is never reparented.
        if (auto* ctl = dynamic_cast<TControl*>(obj); ctl && Parent && obj != FRoot)
            ctl->SetParent(Parent);

        // Properties must come before nested objects. Once an object keyword appears, this loop
        // stops, and a property written after a child fails the 'end' check below.
        while (!FLex.IsIdent("end") && !FLex.IsIdent("object") && !FLex.IsIdent("inherited") &&
               !FLex.IsIdent("inline")) {
            if (FLex.Tok().Kind == TTok::End)
                FLex.Fail("'end' expected");
            ReadProperty(obj);
        }
        // Children receive the original Owner, but creation prefers FRoot once it is set, so Owner
        // only matters for the top object.
        while (FLex.IsIdent("object") || FLex.IsIdent("inherited") || FLex.IsIdent("inline"))
            ReadObject(dynamic_cast<TWinControl*>(obj), Owner, false);
        if (!FLex.IsIdent("end"))
            FLex.Fail("'end' expected");
        FLex.Next();
        return obj;
    }

    // Reads 'A.B.C = value'. Every segment except the last must be an object-kind property whose
    // getter returns non-null, which walks target down to the object holding the final property.
    // For example, Font.Style = [fsBold] moves from the control to its Font and sets Style there,
    // and any error is labelled Name.Font.Style.
    void ReadProperty(TPersistent* Obj)
    {
        // The line is captured before any token is consumed, so errors point at the start of the
        // property.
        const int line = FLex.Tok().Line;
        std::string full = FLex.ExpectIdent();
        std::vector<std::string> path{full};
        while (FLex.IsSymbol('.')) {
            FLex.Next();
            path.push_back(FLex.ExpectIdent());
            full += "." + path.back();
        }
        FLex.ExpectSymbol('=');
        TPersistent* target = Obj;
        for (size_t i = 0; i + 1 < path.size(); ++i) {
            const TClassInfo* info = ClassInfoOf(target);
            const TPropInfo* p = info ? info->FindProp(path[i]) : nullptr;
            if (!p || p->Kind != TPropInfo::pkObject || !(target = p->GetObject(target)))
                throw EReadError(LinePrefix(line) + "Error reading " + Where(Obj, full) + ": Property " + path[i] +
                                 " does not exist");
        }
        const std::string& name = path.back();
        const TClassInfo* info = ClassInfoOf(target);
        const TPropInfo* prop = info ? info->FindProp(name) : nullptr;
        const std::string where = Where(Obj, full);
        try {
            // An unknown name is accepted only as a binary block that the target's
            // DefineProperties claims.
            if (!prop) {
                if (FLex.Tok().Kind != TTok::Binary)
                    throw EReadError("Property " + name + " does not exist");
                const std::vector<uint8_t> bytes = HexBytes(FLex.Tok().Text);
                FLex.Next();
                TReaderFiler filer(FRoot, name, bytes);
                target->DefineProperties(filer);
                if (!filer.Handled)
                    throw EReadError("Property " + name + " does not exist");
                return;
            }
            switch (prop->Kind) {
            case TPropInfo::pkValue:
                prop->Set(target, ReadValue());
                break;
            case TPropInfo::pkObject:
                ReadObjectValue(prop->GetObject(target));
                break;
            // References may be dotted. nil clears the reference at once; any other name waits for
            // Finish, because the component it names may appear later in the text.
            case TPropInfo::pkComponent: {
                std::string ref = FLex.ExpectIdent();
                while (FLex.IsSymbol('.')) {
                    FLex.Next();
                    ref += "." + FLex.ExpectIdent();
                }
                if (SameText(ref, "nil"))
                    prop->SetComponent(target, nullptr);
                else
                    FFixups.push_back({target, prop, ref, where});
                break;
            }
            case TPropInfo::pkEvent: {
                const std::string method = FLex.ExpectIdent();
                // Handlers are looked up on the root's class only, whichever object owns the
                // event, and are bound with the root as Self. The method type must equal the event
                // type exactly.
                const TClassInfo* rootInfo = ClassInfoOf(FRoot);
                const TMethodInfo* m = rootInfo ? rootInfo->FindMethod(method) : nullptr;
                if (!m)
                    throw EReadError("Method " + method + " not found");
                if (*m->Type != *prop->EventType)
                    throw EReadError("Method " + method + " does not fit the event");
                prop->SetEvent(target, TMethodRef{m->Code, m->Self(FRoot)});
                break;
            }
            }
        } catch (const EReadError& e) {
            // Messages that already carry context, such as those from a collection item's
            // property, pass through unchanged, so the prefix is never doubled.
            if (e.Message().rfind("Error reading ", 0) == 0 || e.Message().rfind("Line ", 0) == 0)
                throw;
            throw EReadError(LinePrefix(line) + "Error reading " + where + ": " + e.Message());
        } catch (const std::exception& e) {
            // A setter's own failure (or the memory running out) is this property's error too.
            throw EReadError(LinePrefix(line) + "Error reading " + where + ": " + e.what());
        }
    }

    static std::string LinePrefix(int Line) { return "Line " + std::to_string(Line) + ": "; }

    // Decodes pairs of hex digits, so "0AFF" gives {10, 255}. A trailing lone digit is ignored,
    // and a non-hex pair makes std::stoi throw, which ReadProperty wraps with context.
    static std::vector<uint8_t> HexBytes(const std::string& Hex)
    {
        std::vector<uint8_t> b;
        b.reserve(Hex.size() / 2);
        for (size_t i = 0; i + 1 < Hex.size(); i += 2)
            b.push_back(static_cast<uint8_t>(std::stoi(Hex.substr(i, 2), nullptr, 16)));
        return b;
    }

    // Turns the current token into a TValue. True and False become booleans, case-insensitively,
    // and other identifiers stay symbolic for the setter to interpret. Sets are comma-separated
    // identifiers in brackets; lists are whitespace-separated values in parentheses and may nest,
    // up to the TNested limit.
    TValue ReadValue()
    {
        TNested nested(*this);
        const TToken& t = FLex.Tok();
        TValue v;
        switch (t.Kind) {
        case TTok::Int:
            v = TValue::OfInt(t.Int);
            break;
        case TTok::Float:
            v.Kind = TValue::vaFloat;
            v.Float = t.Float;
            break;
        case TTok::String:
            v = TValue::OfString(t.Text);
            break;
        case TTok::Ident:
            if (SameText(t.Text, "True") || SameText(t.Text, "False"))
                v = TValue::OfBool(SameText(t.Text, "True"));
            else
                v = TValue::OfIdent(t.Text);
            break;
        case TTok::Binary:
            v.Kind = TValue::vaBinary;
            v.Bytes = HexBytes(t.Text);
            break;
        case TTok::Symbol:
            if (t.Text == "[") {
                FLex.Next();
                v.Kind = TValue::vaSet;
                while (!FLex.IsSymbol(']')) {
                    v.Items.push_back(FLex.ExpectIdent());
                    if (FLex.IsSymbol(','))
                        FLex.Next();
                    else if (!FLex.IsSymbol(']'))
                        FLex.Fail("']' expected");
                }
                FLex.Next();
                return v;
            }
            if (t.Text == "(") {
                FLex.Next();
                v.Kind = TValue::vaList;
                while (!FLex.IsSymbol(')')) {
                    if (FLex.Tok().Kind == TTok::End)
                        FLex.Fail("')' expected");
                    v.List.push_back(ReadValue());
                }
                FLex.Next();
                return v;
            }
            FLex.Fail("Invalid property value");
        case TTok::End:
            FLex.Fail("Value expected");
        }
        // Scalar tokens are consumed here; the set and list branches have already stepped past
        // their closing symbol and returned.
        FLex.Next();
        return v;
    }

    // Only collections can be given inline, as '< item ... end item ... end >'. The collection is
    // cleared first, so the text replaces the existing items rather than adding to them. Each
    // item's properties are read with ReadProperty, and items get no name.
    void ReadObjectValue(TPersistent* Obj)
    {
        TNested nested(*this);
        auto* coll = dynamic_cast<TCollection*>(Obj);
        if (!coll || !FLex.IsSymbol('<'))
            throw EReadError("Invalid property value");
        FLex.Next();
        coll->Clear();
        while (!FLex.IsSymbol('>')) {
            if (!FLex.IsIdent("item"))
                FLex.Fail("'item' expected");
            FLex.Next();
            TCollectionItem* item = coll->Add();
            while (!FLex.IsIdent("end")) {
                if (FLex.Tok().Kind == TTok::End)
                    FLex.Fail("'end' expected");
                ReadProperty(item);
            }
            FLex.Next();
        }
        FLex.Next();
    }

    // Resolves each fixup first against the root's own name, compared case-insensitively, and
    // otherwise through FindComponent. It then clears csReading on every loaded component before
    // calling any Loaded, so each Loaded call sees all the others already out of the reading
    // state. Fixup errors carry no line prefix.
    void Finish()
    {
        for (const TFixup& f : FFixups) {
            TComponent* c = nullptr;
            if (SameText(f.Name, FRoot->Name()))
                c = FRoot;
            else
                c = FRoot->FindComponent(f.Name);
            if (!c)
                throw EReadError("Error reading " + f.Where + ": Component " + f.Name + " not found");
            try {
                f.Prop->SetComponent(f.Target, c);
            } catch (const Exception& e) {
                throw EReadError("Error reading " + f.Where + ": " + e.Message());
            }
        }
        for (TComponent* c : FLoaded)
            c->SetState(csReading, false);
        for (TComponent* c : FLoaded)
            c->Loaded();
    }

    TComponent* FRoot;
    TLexer FLex;
    std::vector<TComponent*> FLoaded;
    std::vector<TFixup> FFixups;
    int FDepth = 0;
    // Set only when the reader created the root, so CreateComponentFromText knows what to free on
    // failure.
    TComponent* FCreatedTop = nullptr;
};

// Whatever goes wrong while reading reaches the caller as the reader's own error.
template <class F>
auto Reading(F Read)
{
    try {
        return Read();
    } catch (const EReadError&) {
        throw;
    } catch (const std::exception& e) {
        // Any other standard exception, for example an allocation failure outside a property, is
        // rethrown as EReadError with its text.
        throw EReadError(e.what());
    }
}

}  // namespace

// Reads into an existing root. ReadTop reuses Root as the top object, so the owner passed here is
// never used for creation.
void ReadComponentText(TComponent* Root, const std::string& Text)
{
    FilerDetail::EnsurePlatformClasses();
    if (!Root)
        throw EReadError("No object to read into");
    Reading([&] {
        TFormReader r(Root, Text);
        r.ReadTop(Root->Owner());
    });
}

// Creates the top object from the class named in the text, owned by Owner, and returns it.
TComponent* CreateComponentFromText(const std::string& Text, TComponent* Owner)
{
    FilerDetail::EnsurePlatformClasses();
    return Reading([&] {
        TFormReader r(nullptr, Text);
        try {
            return r.ReadTop(Owner);
        } catch (...) {
            // The top object was made here: a failed read leaves nothing behind.
            TComponent::Free(r.Top());
            throw;
        }
    });
}
