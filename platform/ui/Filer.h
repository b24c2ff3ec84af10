#pragma once
// Stored forms: a small class registry and a reader and writer of form text.
//
// Form text (the class library's text form format):
//
//   object MainForm: TMainForm            -- the top object is the root (or a new object)
//     Left = 0                            -- integers (also -11, $FF)
//     Caption = 'Hexquill'                -- strings in single quotes ('' is a quote), UTF-8
//     Hint = 'a'#20320'b'                 -- #N is the character with code N; '+' joins parts
//     Color = clWhite                     -- identifiers: enums, colours, cursors, True/False
//     Font.Style = [fsBold]               -- sets; dotted names reach nested objects
//     OnCreate = FormCreate               -- events: a method of the root, by name
//     Images = ImageList                  -- component references, resolved after reading
//     BannerColors = {                    -- binary values, hex bytes, read by the object's
//       0C000000020000000F0000FFDFEFFF00 }   DefineProperties
//     Buttons = <                         -- collections: one item per `item ... end`
//       item
//         ImageIndex = 2
//       end>
//     object Child: TSpeedButton          -- owned by the root; parent = the enclosing control
//       ...
//     end
//   end
//
// Reading creates the objects (csLoading set), sets the properties in order, then resolves
// references, then calls Loaded on every object read, in creation order. Errors raise EReadError
// with the object and property in the message.

#include <functional>
#include <type_traits>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "rtl/SysUtils.h"
#include "ui/Components.h"

class TStream;
class TComponent;

// A stored value.
struct TValue {
    enum TKind : uint8_t { vaNull, vaInt, vaFloat, vaString, vaIdent, vaBool, vaSet, vaList, vaBinary };
    TKind Kind = vaNull;
    int64_t Int = 0;
    double Float = 0;
    std::string Str;                 // string or identifier
    std::vector<std::string> Items;  // set members
    std::vector<TValue> List;        // ( ... ) lists
    std::vector<uint8_t> Bytes;      // binary

    static TValue OfInt(int64_t V) { TValue r; r.Kind = vaInt; r.Int = V; return r; }
    static TValue OfString(std::string V) { TValue r; r.Kind = vaString; r.Str = std::move(V); return r; }
    static TValue OfIdent(std::string V) { TValue r; r.Kind = vaIdent; r.Str = std::move(V); return r; }
    static TValue OfBool(bool V) { TValue r; r.Kind = vaBool; r.Int = V; return r; }
    static TValue OfSet(std::vector<std::string> V) { TValue r; r.Kind = vaSet; r.Items = std::move(V); return r; }
};

// Binary values an object streams besides its properties.
using TStreamProc = TClosure<void(TStream* Stream)>;

class TFiler {
public:
    virtual ~TFiler() = default;
    // ReadData gets a stream holding the value's bytes; WriteData writes them; HasData false
    // leaves the value out of the written form.
    virtual void DefineBinaryProperty(const std::string& Name, TStreamProc ReadData,
                                      TStreamProc WriteData, bool HasData) = 0;
    // The root of the form being read or written.
    TComponent* Root() const noexcept { return FRoot; }

protected:
    TComponent* FRoot = nullptr;
};

// An event bound by name: the code of a TClosure with its object left open.
struct TMethodRef {
    void* Code = nullptr;
    void* Data = nullptr;
};

struct TPropInfo {
    enum TKind : uint8_t { pkValue, pkObject, pkComponent, pkEvent };
    std::string Name;
    TKind Kind = pkValue;
    std::function<void(TPersistent*, const TValue&)> Set;  // pkValue
    std::function<TValue(TPersistent*)> Get;               // pkValue; vaNull: not written
    std::function<TPersistent*(TPersistent*)> GetObject;   // pkObject: a nested object or collection
    std::function<void(TPersistent*, TComponent*)> SetComponent;  // pkComponent (nullptr clears)
    std::function<TComponent*(TPersistent*)> GetComponent;
    const std::type_info* EventType = nullptr;              // pkEvent: the TClosure type
    std::function<void(TPersistent*, TMethodRef)> SetEvent;
    std::function<TMethodRef(TPersistent*)> GetEvent;
    bool HasDefault = false;  // the value equal to Default is not written
    int64_t Default = 0;
    std::function<bool(TPersistent*)> Stored;  // when set and false, not written
};

struct TMethodInfo {
    std::string Name;
    const std::type_info* Type = nullptr;
    void* Code = nullptr;
    void* (*Self)(TComponent* Root) = nullptr;  // the root as the object the code expects
};

struct TFieldInfo {
    std::string Name;
    std::function<void(TComponent* Root, TComponent* Value)> Set;  // ignores wrong types
};

struct TClassInfo {
    std::string Name;
    const std::type_info* Type = nullptr;
    TClassInfo* Parent = nullptr;
    std::function<TComponent*(TComponent* Owner)> Create;  // empty for classes never created by name
    std::vector<TPropInfo> Props;
    std::vector<TMethodInfo> Methods;
    std::vector<TFieldInfo> Fields;

    const TPropInfo* FindProp(const std::string& PropName) const;
    const TMethodInfo* FindMethod(const std::string& MethodName) const;
    const TMethodInfo* FindMethod(TMethodRef Ref, TComponent* Root) const;
    const TFieldInfo* FindField(const std::string& FieldName) const;
    // Properties of this class and its parents, parents' first.
    std::vector<const TPropInfo*> AllProps() const;
};

TClassInfo* FindClassInfo(const std::string& Name);
TClassInfo* ClassInfoOf(const std::type_info& Type);
TClassInfo* ClassInfoOf(const TPersistent* Object);
TClassInfo* RegisterClassInfo(const std::string& Name, const std::type_info& Type, const std::type_info* Parent);

namespace FilerDetail {
int64_t ExpectInteger(const TValue& v);
bool ExpectBool(const TValue& v);
std::string ExpectString(const TValue& v);
int32_t ExpectColor(const TValue& v);
int ExpectCursor(const TValue& v);
int ExpectEnum(const TValue& v, const std::vector<std::string>& Names);
uint64_t ExpectSet(const TValue& v, const std::vector<std::string>& Names);
TValue ColorValue(int32_t c);
TValue CursorValue(int c);
TValue EnumValue(int v, const std::vector<std::string>& Names);
TValue SetValue(uint64_t v, const std::vector<std::string>& Names);
[[noreturn]] void ThrowReadError(const std::string& Msg);
// V as a T; a value T cannot hold raises EReadError "Range check error".
template <class T>
T InRange(int64_t V)
{
    if constexpr (std::is_integral_v<T>) {
        if (!std::in_range<T>(V))
            ThrowReadError(SRangeError);
    }
    return static_cast<T>(V);
}
void EnsurePlatformClasses();
}  // namespace FilerDetail

// Fills a class's tables:
//   RegisterClass<TFoo, TControl>("TFoo")
//       .Int("Spacing", &TFoo::Spacing, &TFoo::SetSpacing).Default(4)
//       .Enum<TFooStyle>("Style", &TFoo::Style, &TFoo::SetStyle, {"fsA", "fsB"})
//       .Event<TNotifyEvent>("OnClick", &TFoo::OnClick);
// Getters and setters are anything callable as get(obj) and set(obj, value). Registering the
// same class again adds to its tables; register the base class first.
template <class C>
class TClassBuilder {
public:
    explicit TClassBuilder(TClassInfo* Info) : FInfo(Info) {}
    TClassInfo* Info() const noexcept { return FInfo; }

    template <class G, class S>
    TClassBuilder& Int(const std::string& Name, G Get, S Set)
    {
        return Value(Name,
            [Get](C& o) { return TValue::OfInt(static_cast<int64_t>(std::invoke(Get, o))); },
            [Set](C& o, const TValue& v) {
                using T = std::remove_cvref_t<std::invoke_result_t<G, C&>>;
                std::invoke(Set, o, FilerDetail::InRange<T>(FilerDetail::ExpectInteger(v)));
            });
    }
    template <class G, class S>
    TClassBuilder& Bool(const std::string& Name, G Get, S Set)
    {
        return Value(Name, [Get](C& o) { return TValue::OfBool(std::invoke(Get, o)); },
                     [Set](C& o, const TValue& v) { std::invoke(Set, o, FilerDetail::ExpectBool(v)); });
    }
    template <class G, class S>
    TClassBuilder& String(const std::string& Name, G Get, S Set)
    {
        return Value(Name, [Get](C& o) { return TValue::OfString(std::string(std::invoke(Get, o))); },
                     [Set](C& o, const TValue& v) { std::invoke(Set, o, FilerDetail::ExpectString(v)); });
    }
    template <class G, class S>
    TClassBuilder& Color(const std::string& Name, G Get, S Set)
    {
        return Value(Name,
            [Get](C& o) { return FilerDetail::ColorValue(static_cast<int32_t>(std::invoke(Get, o))); },
            [Set](C& o, const TValue& v) { std::invoke(Set, o, FilerDetail::ExpectColor(v)); });
    }
    template <class G, class S>
    TClassBuilder& Cursor(const std::string& Name, G Get, S Set)
    {
        return Value(Name,
            [Get](C& o) { return FilerDetail::CursorValue(static_cast<int>(std::invoke(Get, o))); },
            [Set](C& o, const TValue& v) {
                std::invoke(Set, o, FilerDetail::InRange<int16_t>(FilerDetail::ExpectCursor(v)));
            });
    }
    // Values of enumeration E by name, the first name for 0.
    template <class E, class G, class S>
    TClassBuilder& Enum(const std::string& Name, G Get, S Set, std::vector<std::string> Names)
    {
        return Value(Name,
            [Get, Names](C& o) { return FilerDetail::EnumValue(static_cast<int>(std::invoke(Get, o)), Names); },
            [Set, Names](C& o, const TValue& v) {
                std::invoke(Set, o, static_cast<E>(FilerDetail::ExpectEnum(v, Names)));
            });
    }
    // A set of type E stored as a bit mask; Names[i] is bit i.
    template <class E, class G, class S>
    TClassBuilder& Set(const std::string& Name, G Get, S Set, std::vector<std::string> Names)
    {
        return Value(Name,
            [Get, Names](C& o) { return FilerDetail::SetValue(static_cast<uint64_t>(std::invoke(Get, o)), Names); },
            [Set, Names](C& o, const TValue& v) {
                std::invoke(Set, o, static_cast<E>(FilerDetail::ExpectSet(v, Names)));
            });
    }
    // A nested object (a font) or a collection, reached through Get.
    template <class G>
    TClassBuilder& Object(const std::string& Name, G Get)
    {
        TPropInfo p;
        p.Name = Name;
        p.Kind = TPropInfo::pkObject;
        p.GetObject = [Get](TPersistent* o) -> TPersistent* { return std::invoke(Get, static_cast<C&>(*o)); };
        FInfo->Props.push_back(std::move(p));
        return *this;
    }
    // A reference to another component of the form, by name; T is the expected class.
    template <class T, class G, class S>
    TClassBuilder& Component(const std::string& Name, G Get, S Set)
    {
        TPropInfo p;
        p.Name = Name;
        p.Kind = TPropInfo::pkComponent;
        p.GetComponent = [Get](TPersistent* o) -> TComponent* { return std::invoke(Get, static_cast<C&>(*o)); };
        p.SetComponent = [Set](TPersistent* o, TComponent* v) {
            T* t = dynamic_cast<T*>(v);
            if (v && !t)
                FilerDetail::ThrowReadError("Invalid property value");
            std::invoke(Set, static_cast<C&>(*o), t);
        };
        FInfo->Props.push_back(std::move(p));
        return *this;
    }
    // An event held in a field of type E (a TClosure).
    template <class E>
    TClassBuilder& Event(const std::string& Name, E C::*Field)
    {
        return Event<E>(Name, [Field](C& o) { return o.*Field; }, [Field](C& o, E e) { o.*Field = e; });
    }
    // An event reached through a getter and a setter taking E.
    template <class E, class G, class S>
    TClassBuilder& Event(const std::string& Name, G Get, S Set)
    {
        TPropInfo p;
        p.Name = Name;
        p.Kind = TPropInfo::pkEvent;
        p.EventType = &typeid(E);
        p.SetEvent = [Set](TPersistent* o, TMethodRef m) {
            std::invoke(Set, static_cast<C&>(*o), E(reinterpret_cast<typename E::Thunk>(m.Code), m.Data));
        };
        p.GetEvent = [Get](TPersistent* o) {
            E e = std::invoke(Get, static_cast<C&>(*o));
            return TMethodRef{reinterpret_cast<void*>(e.Code), e.Data};
        };
        FInfo->Props.push_back(std::move(p));
        return *this;
    }
    // The last property added is not written when its value equals V.
    TClassBuilder& Default(int64_t V)
    {
        FInfo->Props.back().HasDefault = true;
        FInfo->Props.back().Default = V;
        return *this;
    }
    // The last property added is written only when Pred(obj) holds.
    template <class P>
    TClassBuilder& StoredIf(P Pred)
    {
        FInfo->Props.back().Stored = [Pred](TPersistent* o) { return static_cast<bool>(Pred(static_cast<C&>(*o))); };
        return *this;
    }
    // A published field of a form, set to the component of that name after reading.
    template <class T>
    TClassBuilder& Field(const std::string& Name, T* C::*Member)
    {
        FInfo->Fields.push_back({Name, [Member](TComponent* root, TComponent* v) {
            if (C* c = dynamic_cast<C*>(root))
                if (T* t = dynamic_cast<T*>(v))
                    c->*Member = t;
        }});
        return *this;
    }
    // A published method of a form, bound by name to events of type E:
    //   .Method<TNotifyEvent, &TMainForm::FormCreate>("FormCreate")
    template <class E, auto M>
    TClassBuilder& Method(const std::string& Name)
    {
        TMethodInfo m;
        m.Name = Name;
        m.Type = &typeid(E);
        m.Code = reinterpret_cast<void*>(E::template Of<M>(static_cast<C*>(nullptr)).Code);
        m.Self = [](TComponent* root) -> void* { return static_cast<void*>(dynamic_cast<C*>(root)); };
        FInfo->Methods.push_back(std::move(m));
        return *this;
    }
    // Any other value: Get answers a TValue (vaNull when nothing is to be written).
    template <class G, class S>
    TClassBuilder& Value(const std::string& Name, G Get, S Set)
    {
        TPropInfo p;
        p.Name = Name;
        p.Kind = TPropInfo::pkValue;
        p.Get = [Get](TPersistent* o) { return Get(static_cast<C&>(*o)); };
        p.Set = [Set](TPersistent* o, const TValue& v) { Set(static_cast<C&>(*o), v); };
        FInfo->Props.push_back(std::move(p));
        return *this;
    }

private:
    TClassInfo* FInfo;
};

// Registers class C under Name (a component class that can be made from its owner gets a
// factory) with Base's tables as its parent's; answers the builder for its own tables.
template <class C, class Base>
TClassBuilder<C> RegisterClass(const std::string& Name)
{
    FilerDetail::EnsurePlatformClasses();
    TClassInfo* info = RegisterClassInfo(Name, typeid(C), &typeid(Base));
    if constexpr (std::is_base_of_v<TComponent, C> && std::is_constructible_v<C, TComponent*> &&
                  !std::is_abstract_v<C>) {
        if (!info->Create)
            info->Create = [](TComponent* Owner) -> TComponent* { return new C(Owner); };
    }
    return TClassBuilder<C>(info);
}

// Reads Text into Root: the top object of the text describes Root itself.
void ReadComponentText(TComponent* Root, const std::string& Text);
// Creates the top object of Text by its class name, owned by Owner, and reads it into it.
TComponent* CreateComponentFromText(const std::string& Text, TComponent* Owner);
// The form text of Root: its published properties, binary values, and the components it owns
// (controls nested in their parents).
std::string WriteComponentText(TComponent* Root);
