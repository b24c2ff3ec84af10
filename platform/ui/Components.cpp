/*
 * Implements the component model: assignment between persistent objects, the ownership tree with
 * its notifications, and collections that own their items. Owners hold raw child pointers in
 * FComponents and free them when they go. Free-notification links are kept in FFreeNotifies on
 * both sides, so either side can unlink. Destruction first tells subscribers, then frees owned
 * children last-first, then leaves the owner's list. Collection items join their collection in the
 * constructor and leave it in the destructor, so deleting an item is how a collection removes it.
 */
#include "ui/Components.h"

#include <algorithm>
#include <strings.h>

#include "rtl/SysUtils.h"
#include "ui/Filer.h"

// ---- TPersistent

std::string TPersistent::ClassName() const
{
    const TClassInfo* info = ClassInfoOf(this);
    return info ? info->Name : std::string();
}

void TPersistent::Assign(TPersistent* Source)
{
    // Assignment is double-dispatched: the source decides whether it can copy into this object.
    // With no source, this object's own AssignTo raises the error.
    if (Source) {
        Source->AssignTo(this);
        return;
    }
    AssignTo(nullptr);
}

void TPersistent::AssignTo(TPersistent* Dest)
{
    const std::string from = ClassName();
    const std::string to = Dest ? Dest->ClassName() : std::string();
    // An empty class name, from an unregistered class or a null destination, shows as nil.
    throw EConvertError("Cannot assign a " + (from.empty() ? std::string("nil") : from) + " to a " +
                        (to.empty() ? std::string("nil") : to));
}

void TPersistent::DefineProperties(TFiler&) {}

// ---- TComponent

TComponent::TComponent(TComponent* AOwner)
{
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent()
{
    // Marks the object so that handlers reached below can tell it is being destroyed.
    FComponentState |= csDestroying;
    // Everyone who asked is told first, while this object's lists are whole.
    while (!FFreeNotifies.empty()) {
        // The entry is popped before notifying, so this side's link is already gone when the
        // subscriber's Notification calls RemoveFreeNotification back, and the loop always
        // progresses.
        TComponent* c = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        c->RemoveNotification(this);
        c->Notification(this, opRemove);
    }
    // Owned components are freed while this object is still in its owner's list.
    DestroyComponents();
    if (FOwner)
        FOwner->RemoveComponent(this);
}

void TComponent::Free(TComponent* C)
{
    if (!C)
        return;
    C->BeforeDestruction();
    // Take the object apart while it is still whole, so that its own Notification sees its
    // components go and its owner's sees it go, as the class library does.
    C->FComponentState |= csDestroying;
    while (!C->FFreeNotifies.empty()) {
        TComponent* c = C->FFreeNotifies.back();
        C->FFreeNotifies.pop_back();
        c->RemoveNotification(C);
        c->Notification(C, opRemove);
    }
    C->DestroyComponents();
    if (C->FOwner)
        C->FOwner->RemoveComponent(C);
    // By the time delete runs the destructor, the notify and component lists are empty and FOwner
    // is cleared, so the destructor's repeat of these steps does nothing.
    delete C;
}

void TComponent::SetName(const std::string& NewName)
{
    FName = NewName;
}

int TComponent::ComponentIndex() const
{
    if (!FOwner)
        return -1;
    const auto& v = FOwner->FComponents;
    auto it = std::find(v.begin(), v.end(), this);
    return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

TComponent* TComponent::FindComponent(const std::string& AName) const
{
    // An empty name never matches, so unnamed components cannot be found by name.
    if (AName.empty())
        return nullptr;
    for (TComponent* c : FComponents)
        if (strcasecmp(c->FName.c_str(), AName.c_str()) == 0)
            return c;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent)
{
    // Inserting into the current owner does nothing; a component owned elsewhere leaves that owner
    // first, which notifies it with opRemove.
    if (!AComponent || AComponent->FOwner == this)
        return;
    if (AComponent->FOwner)
        AComponent->FOwner->RemoveComponent(AComponent);
    FComponents.push_back(AComponent);
    AComponent->FOwner = this;
    Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent)
{
    if (!AComponent || AComponent->FOwner != this)
        return;
    // The owner is notified while the component is still in its list and still owned.
    Notification(AComponent, opRemove);
    auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
    if (it != FComponents.end())
        FComponents.erase(it);
    AComponent->FOwner = nullptr;
}

void TComponent::DestroyComponents()
{
    // Each pass takes the last component; RemoveComponent detaches it, so Free finds no owner and
    // the list shrinks by one.
    while (!FComponents.empty()) {
        TComponent* c = FComponents.back();
        RemoveComponent(c);
        Free(c);
    }
}

void TComponent::FreeNotification(TComponent* AComponent)
{
    // Links both ways so that either side's destruction can notify the other; duplicates are
    // skipped, and self-subscription is ignored.
    if (!AComponent || AComponent == this)
        return;
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
        FFreeNotifies.push_back(AComponent);
    if (std::find(AComponent->FFreeNotifies.begin(), AComponent->FFreeNotifies.end(), this) ==
        AComponent->FFreeNotifies.end())
        AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent)
{
    if (!AComponent)
        return;
    // Unlinks both directions of the pair.
    RemoveNotification(AComponent);
    AComponent->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* AComponent)
{
    auto it = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent);
    if (it != FFreeNotifies.end())
        FFreeNotifies.erase(it);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation)
{
    // A removed component is unlinked from this component's notification lists, so no stale
    // pointer stays behind.
    if (Operation == opRemove && AComponent)
        RemoveFreeNotification(AComponent);
    // Passed on to everything owned; the list may shrink while a handler runs.
    for (size_t i = FComponents.size(); i-- > 0;) {
        if (i >= FComponents.size())
            continue;
        FComponents[i]->Notification(AComponent, Operation);
    }
}

void TComponent::Loaded()
{
    // Clears only the loading flag; other state bits are kept.
    FComponentState &= ~csLoading;
}

// ---- collections

TCollectionItem::TCollectionItem(TCollection* Collection)
{
    SetCollection(Collection);
}

TCollectionItem::~TCollectionItem()
{
    // Leaving the collection here means a plain delete removes the item from FItems.
    SetCollection(nullptr);
}

void TCollectionItem::SetCollection(TCollection* Value)
{
    if (Value == FCollection)
        return;
    if (FCollection) {
        auto& v = FCollection->FItems;
        // Removes every occurrence of this item from the old collection.
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    FCollection = Value;
    if (FCollection)
        FCollection->FItems.push_back(this);
}

int TCollectionItem::Index() const
{
    if (!FCollection)
        return -1;
    const auto& v = FCollection->FItems;
    auto it = std::find(v.begin(), v.end(), this);
    return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

TCollection::TCollection(TCollectionItemClass ItemClass) : FItemClass(ItemClass) {}

TCollection::~TCollection()
{
    Clear();
}

TCollectionItem* TCollection::Add()
{
    if (!FItemClass)
        throw EInvalidOperation("Collection has no item class");
    TCollectionItem* item = FItemClass(this);
    // An item that is not in this collection after construction is moved into it.
    if (item->Collection() != this)
        item->SetCollection(this);
    return item;
}

void TCollection::Clear()
{
    // Each delete shrinks FItems through the item's destructor, which is what ends the loop.
    while (!FItems.empty())
        delete FItems.back();
}

void TCollection::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        throw ERangeError("List index out of bounds (" + std::to_string(Index) + ")");
    // The destructor removes the item, so the indexes of the later items shift down by one.
    delete FItems[static_cast<size_t>(Index)];
}

void TCollection::Assign(TPersistent* Source)
{
    auto* src = dynamic_cast<TCollection*>(Source);
    if (!src) {
        TPersistent::Assign(Source);
        return;
    }
    // Self-assignment returns early, because Clear would otherwise empty the source before
    // copying.
    if (src == this)
        return;
    Clear();
    // Each new item copies its values through its own Assign from the source item at the same
    // index.
    for (int i = 0; i < src->Count(); ++i)
        Add()->Assign(src->Items(i));
}
