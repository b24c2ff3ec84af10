/*
 * Keeps a process-wide registry of class descriptions, found either by lowercased name or by C++
 * type. Property, method and field lookups walk each description's Parent chain. RegisterClassInfo
 * creates one TClassInfo per name and also indexes it by type; the name map owns the descriptions,
 * while the type map only points at them. A parent is linked only if it was registered before the
 * child, so parents should be registered first.
 */
#include "ui/Filer.h"

#include <map>
#include <memory>
#include <typeindex>

#include "ui/FilerInternal.h"

using FilerDetail::Lower;
using FilerDetail::SameText;

// ---- registry

namespace {

struct TRegistry {
    // Owns every description, keyed by lowercased name; std::less<> makes the comparator
    // transparent.
    std::map<std::string, std::unique_ptr<TClassInfo>, std::less<>> ByName;
    // Non-owning index into ByName's descriptions, filled only when a name is registered for the
    // first time.
    std::map<std::type_index, TClassInfo*> ByType;
};

TRegistry& Reg()
{
    // A function-local static is built on first use, so registrations made from static
    // initializers in other files do not depend on initialization order.
    static TRegistry r;
    return r;
}

}  // namespace

TClassInfo* FindClassInfo(const std::string& Name)
{
    FilerDetail::EnsurePlatformClasses();
    auto it = Reg().ByName.find(Lower(Name));
    return it == Reg().ByName.end() ? nullptr : it->second.get();
}

TClassInfo* ClassInfoOf(const std::type_info& Type)
{
    auto it = Reg().ByType.find(std::type_index(Type));
    return it == Reg().ByType.end() ? nullptr : it->second;
}

TClassInfo* ClassInfoOf(const TPersistent* Object)
{
    return Object ? ClassInfoOf(typeid(*Object)) : nullptr;
}

TClassInfo* RegisterClassInfo(const std::string& Name, const std::type_info& Type, const std::type_info* Parent)
{
    // operator[] inserts an empty slot for a new name, so a repeated name reuses the first
    // description: its Name and Type stay as first given, and a second type under that name gets
    // no ByType entry.
    auto& slot = Reg().ByName[Lower(Name)];
    if (!slot) {
        slot = std::make_unique<TClassInfo>();
        slot->Name = Name;
        slot->Type = &Type;
        Reg().ByType[std::type_index(Type)] = slot.get();
    }
    // The parent is linked once, and only if it is already registered; otherwise ClassInfoOf
    // yields nullptr, and a later registration of the same name can still supply it.
    if (Parent && *Parent != Type && !slot->Parent)
        slot->Parent = ClassInfoOf(*Parent);
    return slot.get();
}

const TPropInfo* TClassInfo::FindProp(const std::string& PropName) const
{
    // Searches this class, then each ancestor; within one class the last-added property of a name
    // wins, so a redeclaration hides an earlier one.
    for (const TClassInfo* c = this; c; c = c->Parent)
        for (auto it = c->Props.rbegin(); it != c->Props.rend(); ++it)
            if (SameText(it->Name, PropName))
                return &*it;
    return nullptr;
}

const TMethodInfo* TClassInfo::FindMethod(const std::string& MethodName) const
{
    // Returns the first match in declaration order, from this class up through its parents, with
    // names compared by SameText.
    for (const TClassInfo* c = this; c; c = c->Parent)
        for (const auto& m : c->Methods)
            if (SameText(m.Name, MethodName))
                return &m;
    return nullptr;
}

const TMethodInfo* TClassInfo::FindMethod(TMethodRef Ref, TComponent* Root) const
{
    for (const TClassInfo* c = this; c; c = c->Parent)
        for (const auto& m : c->Methods)
            if (m.Code == Ref.Code && m.Self(Root) == Ref.Data)
                return &m;
    return nullptr;
}

const TFieldInfo* TClassInfo::FindField(const std::string& FieldName) const
{
    for (const TClassInfo* c = this; c; c = c->Parent)
        for (const auto& f : c->Fields)
            if (SameText(f.Name, FieldName))
                return &f;
    return nullptr;
}

std::vector<const TPropInfo*> TClassInfo::AllProps() const
{
    std::vector<const TClassInfo*> chain;
    // Inserting each ancestor at the front builds the chain root-first, so base-class properties
    // come out first.
    for (const TClassInfo* c = this; c; c = c->Parent)
        chain.insert(chain.begin(), c);
    std::vector<const TPropInfo*> out;
    for (const TClassInfo* c : chain)
        for (const auto& p : c->Props) {
            // A later registration of the same name replaces the earlier one in place.
            bool replaced = false;
            // A name seen before keeps its position but points at the derived property; e.g. base
            // A,B and derived B,C give A, B (derived), C.
            for (auto& q : out)
                if (SameText(q->Name, p.Name)) {
                    q = &p;
                    replaced = true;
                }
            if (!replaced)
                out.push_back(&p);
        }
    return out;
}
