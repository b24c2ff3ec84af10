#pragma once
// Components: the ownership tree, removal notifications and the loading state; collections.

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/System.h"

class TFiler;
class TComponent;

// An object with published state that the form reader and writer can stream.
class TPersistent : public TObject {
public:
    // Copies Source; the default raises EConvertError "Cannot assign a <X> to a <Y>".
    virtual void Assign(TPersistent* Source);
    // Adds streamed values that are no published property (DefineBinaryProperty).
    virtual void DefineProperties(TFiler& Filer);
    // Name of the class as the form reader knows it ("" when not registered).
    std::string ClassName() const;

protected:
    virtual void AssignTo(TPersistent* Dest);
};

enum TOperation : uint8_t { opInsert, opRemove };

using TComponentState = uint32_t;
enum : TComponentState {
    csLoading = 1u << 0, csReading = 1u << 1, csWriting = 1u << 2, csDestroying = 1u << 3,
    csDesigning = 1u << 4, csAncestor = 1u << 5, csUpdating = 1u << 6, csFixups = 1u << 7,
};

// Free with Free() (or let the owner free it): that runs BeforeDestruction while the object is
// still whole, which forms use for OnDestroy. A plain delete works for everything else.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    // Runs BeforeDestruction, then deletes. Safe with nullptr.
    static void Free(TComponent* C);
    virtual void AfterConstruction() {}
    virtual void BeforeDestruction() {}

    TComponent* Owner() const noexcept { return FOwner; }
    const std::string& Name() const noexcept { return FName; }
    virtual void SetName(const std::string& NewName);
    intptr_t Tag() const noexcept { return FTag; }
    void SetTag(intptr_t V) noexcept { FTag = V; }

    int ComponentCount() const noexcept { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int Index) const { return FComponents.at(static_cast<size_t>(Index)); }
    int ComponentIndex() const;
    // The owned component of that name (case-insensitive), or nullptr.
    TComponent* FindComponent(const std::string& AName) const;
    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);
    // Frees every owned component, the last one first.
    void DestroyComponents();

    TComponentState ComponentState() const noexcept { return FComponentState; }
    bool HasState(TComponentState S) const noexcept { return (FComponentState & S) != 0; }
    void SetState(TComponentState S, bool On) noexcept
    {
        FComponentState = On ? (FComponentState | S) : (FComponentState & ~S);
    }

    // AComponent is told (Notification opRemove) when this one is freed, whoever owns it.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

    // Sent to the owner (which passes it on to everything it owns) when a component is
    // inserted or removed, and to free-notification subscribers when one is freed.
    virtual void Notification(TComponent* AComponent, TOperation Operation);
    // Called once after a form has been read, when every property and reference is set.
    virtual void Loaded();

private:
    void RemoveNotification(TComponent* AComponent);

    TComponent* FOwner = nullptr;
    std::string FName;
    intptr_t FTag = 0;
    std::vector<TComponent*> FComponents;
    std::vector<TComponent*> FFreeNotifies;
    TComponentState FComponentState = 0;
};

class TCollection;

class TCollectionItem : public TPersistent {
public:
    // Joins Collection (when not nullptr) as its last item.
    explicit TCollectionItem(TCollection* Collection);
    ~TCollectionItem() override;

    TCollection* Collection() const noexcept { return FCollection; }
    // Moves the item to another collection, or out of any with nullptr.
    void SetCollection(TCollection* Value);
    int Index() const;

private:
    friend class TCollection;
    TCollection* FCollection = nullptr;
};

using TCollectionItemClass = TCollectionItem* (*)(TCollection* Collection);

// An ordered list of items that it owns; Add creates an item of the collection's item class.
class TCollection : public TPersistent {
public:
    explicit TCollection(TCollectionItemClass ItemClass);
    ~TCollection() override;
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;

    template <class T>
    static TCollectionItemClass ItemClassOf()
    {
        return [](TCollection* C) -> TCollectionItem* { return new T(C); };
    }

    TCollectionItem* Add();
    void Clear();
    void Delete(int Index);
    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    TCollectionItem* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
    TCollectionItemClass ItemClass() const noexcept { return FItemClass; }
    // The object that owns the collection (for name paths); nullptr by default.
    virtual TPersistent* GetOwner() const { return nullptr; }

    // From another collection: cleared, then one new item per source item, assigned from it.
    void Assign(TPersistent* Source) override;

private:
    friend class TCollectionItem;
    TCollectionItemClass FItemClass;
    std::vector<TCollectionItem*> FItems;
};
