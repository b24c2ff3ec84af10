/*
 * Serialises a component tree into the same text format the reader parses. TFormWriter starts at
 * the root and writes each component's published properties, then its children, indenting two
 * spaces per level. Sub-objects become dotted names, collections become '< item ... end >' blocks,
 * and DefineProperties data becomes hex in braces. References and event handlers are written by
 * name, relative to the root.
 */
#include "ui/Filer.h"

#include <cstdio>

#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "ui/Controls.h"

// ---- writing

namespace {

// Collects binary data during DefineProperties. Each definition that has HasData and a write
// callback is run into a memory stream, and its bytes are saved under the property name in
// definition order.
class TWriterFiler : public TFiler {
public:
    explicit TWriterFiler(TComponent* Root) { FRoot = Root; }
    void DefineBinaryProperty(const std::string& Name, TStreamProc, TStreamProc WriteData, bool HasData) override
    {
        if (!HasData || !WriteData)
            return;
        TMemoryStream s;
        WriteData(&s);
        std::vector<uint8_t> bytes(s.Memory(), s.Memory() + s.Size());
        Values.push_back({Name, std::move(bytes)});
    }
    std::vector<std::pair<std::string, std::vector<uint8_t>>> Values;
};

// Writes quoted runs, doubling single quotes and putting control characters outside the quotes as
// #code. For example, "a'b\n" gives 'a''b'#10, and an empty string gives ''.
std::string Quote(const std::string& s)
{
    std::string out;
    bool open = false;
    for (unsigned char c : s) {
        if (c < 32) {
            if (open) {
                out += '\'';
                open = false;
            }
            out += "#" + std::to_string(c);
            continue;
        }
        if (!open) {
            out += '\'';
            open = true;
        }
        if (c == '\'')
            out += "''";
        else
            out += static_cast<char>(c);
    }
    if (open)
        out += '\'';
    if (out.empty())
        out = "''";
    return out;
}

// Floats use %.17g so a double reads back to the same value. Lists put a space before each item,
// as in ( 1 'x'), which the reader accepts because items are whitespace-separated. Kinds with no
// case here produce an empty string.
std::string FormatValue(const TValue& v)
{
    switch (v.Kind) {
    case TValue::vaInt: return std::to_string(v.Int);
    case TValue::vaFloat: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", v.Float);
        return buf;
    }
    case TValue::vaString: return Quote(v.Str);
    case TValue::vaIdent: return v.Str;
    case TValue::vaBool: return v.Int ? "True" : "False";
    case TValue::vaSet: {
        std::string s = "[";
        for (size_t i = 0; i < v.Items.size(); ++i)
            s += (i ? ", " : "") + v.Items[i];
        return s + "]";
    }
    case TValue::vaList: {
        std::string s = "(";
        for (const auto& item : v.List)
            s += " " + FormatValue(item);
        return s + ")";
    }
    default: return "";
    }
}

class TFormWriter {
public:
    explicit TFormWriter(TComponent* Root) : FRoot(Root) {}

    // Named components are written as 'object Name: Class' and unnamed ones as 'object Class'. An
    // empty class name stops the write with EWriteError.
    void WriteComponent(TComponent* C, int Indent)
    {
        const std::string pad(static_cast<size_t>(Indent) * 2, ' ');
        const std::string cls = C->ClassName();
        if (cls.empty())
            throw EWriteError("Class of " + C->Name() + " is not registered");
        Out += pad + "object " + (C->Name().empty() ? cls : C->Name() + ": " + cls) + "\n";
        WriteProps(C, pad + "  ", "");
        for (TComponent* child : Children(C))
            WriteComponent(child, Indent + 1);
        Out += pad + "end\n";
    }

    std::string Out;

private:
    // Decides where each component nests. The root lists its owned components that are not
    // controls, or that have no parent or the root as parent. A windowed control lists those of
    // its child controls that are owned by the root, so a root-owned button placed in a panel is
    // written once, under the panel.
    std::vector<TComponent*> Children(TComponent* C)
    {
        std::vector<TComponent*> v;
        if (C == FRoot) {
            for (int i = 0; i < FRoot->ComponentCount(); ++i) {
                TComponent* c = FRoot->Components(i);
                auto* ctl = dynamic_cast<TControl*>(c);
                if (!ctl || !ctl->Parent() || ctl->Parent() == FRoot)
                    v.push_back(c);
            }
        } else if (auto* w = dynamic_cast<TWinControl*>(C)) {
            for (int i = 0; i < w->ControlCount(); ++i)
                if (w->Controls(i)->Owner() == FRoot)
                    v.push_back(w->Controls(i));
        }
        return v;
    }

    // Prefix carries the dotted path of a flattened sub-object, so a Font sub-object's Color is
    // written as Font.Color at the owner's indentation.
    void WriteProps(TPersistent* Obj, const std::string& Pad, const std::string& Prefix)
    {
        const TClassInfo* info = ClassInfoOf(Obj);
        if (!info)
            return;
        for (const TPropInfo* p : info->AllProps()) {
            if (p->Stored && !p->Stored(Obj))
                continue;
            const std::string name = Prefix + p->Name;
            switch (p->Kind) {
            case TPropInfo::pkValue: {
                const TValue v = p->Get(Obj);
                if (v.Kind == TValue::vaNull)
                    break;
                // For non-string kinds, the Int field is compared with the declared default, and
                // the line is omitted when they are equal.
                if (p->HasDefault && v.Kind != TValue::vaString && v.Int == p->Default)
                    break;
                Out += Pad + name + " = " + FormatValue(v) + "\n";
                break;
            }
            case TPropInfo::pkObject: {
                TPersistent* sub = p->GetObject(Obj);
                if (!sub)
                    break;
                if (auto* coll = dynamic_cast<TCollection*>(sub)) {
                    if (coll->Count() == 0)
                        break;
                    Out += Pad + name + " = <";
                    for (int i = 0; i < coll->Count(); ++i) {
                        Out += "\n" + Pad + "  item\n";
                        WriteProps(coll->Items(i), Pad + "    ", "");
                        Out += Pad + "  end";
                    }
                    Out += ">\n";
                } else {
                    WriteProps(sub, Pad, name + ".");
                }
                break;
            }
            case TPropInfo::pkComponent: {
                TComponent* c = p->GetComponent(Obj);
                if (!c)
                    break;
                std::string ref = c->Name();
                // A component owned by something other than the root is qualified with its owner's
                // name, as in Owner.Name. An empty result is not written.
                if (c->Owner() && c->Owner() != FRoot && c != FRoot)
                    ref = c->Owner()->Name() + "." + ref;
                if (!ref.empty())
                    Out += Pad + name + " = " + ref + "\n";
                break;
            }
            case TPropInfo::pkEvent: {
                const TMethodRef m = p->GetEvent(Obj);
                if (!m.Code)
                    break;
                const TClassInfo* rootInfo = ClassInfoOf(FRoot);
                // Only handlers found as methods of the root's class are written, by method name;
                // any other handler produces no line.
                const TMethodInfo* mi = rootInfo ? rootInfo->FindMethod(m, FRoot) : nullptr;
                if (mi)
                    Out += Pad + name + " = " + mi->Name + "\n";
                break;
            }
            }
        }
        // Binary data is written as uppercase hex, 32 bytes per indented line. For example, bytes
        // {10, 255} give '= {', a new line with '0AFF', then '}'.
        TWriterFiler filer(FRoot);
        Obj->DefineProperties(filer);
        static const char* hex = "0123456789ABCDEF";
        for (const auto& [name, bytes] : filer.Values) {
            Out += Pad + Prefix + name + " = {";
            for (size_t i = 0; i < bytes.size(); ++i) {
                if (i % 32 == 0)
                    Out += "\n" + Pad + "  ";
                Out += hex[bytes[i] >> 4];
                Out += hex[bytes[i] & 15];
            }
            Out += "}\n";
        }
    }

    TComponent* FRoot;
};

}  // namespace

// A null root gives empty text.
std::string WriteComponentText(TComponent* Root)
{
    FilerDetail::EnsurePlatformClasses();
    if (!Root)
        return {};
    TFormWriter w(Root);
    w.WriteComponent(Root, 0);
    return w.Out;
}
