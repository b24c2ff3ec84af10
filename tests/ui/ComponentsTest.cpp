// Ownership and removal notifications of components, and collections.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rtl/SysUtils.h"
#include "ui/Components.h"

namespace {

// Points at the running fixture's Log only between SetUp and TearDown, so destructors and
// notifications outside a ComponentsTest fixture record nothing.
std::vector<std::string>* GLog = nullptr;

// Logs its own destruction and every opRemove it hears; given Ref, it clears *Ref when the
// component stored there is removed, so the holder keeps no dangling pointer.
struct TWatch : TComponent {
    TWatch(TComponent* Owner, std::string N, TComponent** Ref = nullptr) : TComponent(Owner), Ref(Ref)
    {
        SetName(N);
    }
    ~TWatch() override
    {
        if (GLog)
            GLog->push_back("free " + Name());
    }
    void Notification(TComponent* C, TOperation Op) override
    {
        // The base handler runs before anything is logged or cleared.
        TComponent::Notification(C, Op);
        if (Op == opRemove && GLog)
            GLog->push_back(Name() + " sees " + C->Name() + " go");
        // Only a removal of the component *Ref points at clears it; removals of other components
        // leave the reference alone.
        if (Op == opRemove && Ref && *Ref == C)
            *Ref = nullptr;
    }
    TComponent** Ref;
};

class ComponentsTest : public testing::Test {
protected:
    void SetUp() override { GLog = &Log; }
    void TearDown() override { GLog = nullptr; }
    std::vector<std::string> Log;
};

TEST_F(ComponentsTest, OwnerFreesOwnedLastFirstAndTellsTheRest)
{
    auto* root = new TWatch(nullptr, "root");
    new TWatch(root, "a");
    auto* b = new TWatch(root, "b");
    new TWatch(b, "b1");
    // Only direct children count: b1 belongs to b, so root owns just a and b.
    EXPECT_EQ(root->ComponentCount(), 2);
    // Looking up "B" finds the component named "b", so the lookup is expected to ignore case.
    EXPECT_EQ(root->FindComponent("B"), b);
    TComponent::Free(root);
    // Returns the position of the first matching log entry; a missing entry fails the check and
    // yields Log.size().
    auto at = [&](const std::string& s) {
        auto it = std::find(Log.begin(), Log.end(), s);
        EXPECT_NE(it, Log.end()) << s;
        return it - Log.begin();
    };
    // The last one first, each with what it owns; the owner and the siblings hear of it
    // before it goes, while the owner is still whole.
    EXPECT_LT(at("free b1"), at("free b"));
    EXPECT_LT(at("free b"), at("free a"));
    EXPECT_LT(at("free a"), at("free root"));
    // While b is being removed, root still holds a, so both the owner and the remaining sibling
    // are told.
    EXPECT_LT(at("root sees b go"), at("free b"));
    EXPECT_LT(at("a sees b go"), at("free b"));
    EXPECT_LT(at("b sees b1 go"), at("free b1"));
    EXPECT_LT(at("root sees a go"), at("free a"));
}

TEST_F(ComponentsTest, ReferenceHolderOwnedElsewhereLearnsOfTheFreeThroughFreeNotification)
{
    TComponent* held = nullptr;
    auto* rootA = new TWatch(nullptr, "A");
    auto* rootB = new TWatch(nullptr, "B");
    // The holder and the target have different owners and are not siblings, so only an explicit
    // subscription can tell the holder about the target.
    auto* holder = new TWatch(rootA, "holder", &held);
    auto* target = new TWatch(rootB, "target");
    held = target;
    target->FreeNotification(holder);
    // A plain delete, not Free, is expected to send the removal notice as well.
    delete target;
    EXPECT_EQ(held, nullptr);
    // Once gone, the holder is no subscriber any more: freeing it later touches nothing.
    delete rootB;
    delete rootA;
}

TEST_F(ComponentsTest, RemovalAndInsertionMoveTheComponentBetweenOwners)
{
    // Both owners live on the stack; b is declared last and destroyed first, and it frees c
    // because c ends up owned by b.
    TWatch a(nullptr, "a"), b(nullptr, "b");
    auto* c = new TWatch(&a, "c");
    // Inserting into b takes c out of a's list as well, so a is left with no components.
    b.InsertComponent(c);
    EXPECT_EQ(c->Owner(), &b);
    EXPECT_EQ(a.ComponentCount(), 0);
    // The index is c's position in its new owner's list, where it is the only entry.
    EXPECT_EQ(c->ComponentIndex(), 0);
}

// Assign copies Value from another TItem and hands any other source to the base class.
struct TItem : TCollectionItem {
    using TCollectionItem::TCollectionItem;
    int Value = 0;
    void Assign(TPersistent* Source) override
    {
        if (auto* i = dynamic_cast<TItem*>(Source)) {
            Value = i->Value;
            return;
        }
        TCollectionItem::Assign(Source);
    }
};

TEST(CollectionTest, AddDeleteAssign)
{
    // ItemClassOf<TItem> makes Add create TItem objects, which is what makes the static_casts
    // below valid.
    TCollection a(TCollection::ItemClassOf<TItem>()), b(TCollection::ItemClassOf<TItem>());
    for (int v : {1, 2, 3})
        static_cast<TItem*>(a.Add())->Value = v;
    // Deleting index 1 removes the item holding 2; the item holding 3 moves down to index 1 and
    // its Index follows.
    a.Delete(1);
    ASSERT_EQ(a.Count(), 2);
    EXPECT_EQ(static_cast<TItem*>(a.Items(1))->Value, 3);
    EXPECT_EQ(a.Items(1)->Index(), 1);
    // With two items left, index 5 is out of range.
    EXPECT_THROW(a.Delete(5), ERangeError);
    // b already holds one item, so a count of 2 after Assign shows that Assign replaces the
    // contents instead of appending.
    b.Add();
    b.Assign(&a);
    ASSERT_EQ(b.Count(), 2);
    EXPECT_EQ(static_cast<TItem*>(b.Items(0))->Value, 1);
    // An item freed on its own leaves its collection.
    delete a.Items(0);
    EXPECT_EQ(a.Count(), 1);
    TComponent other(nullptr);
    // A plain component is not a collection and cannot be assigned to one.
    EXPECT_THROW(b.Assign(&other), EConvertError);
}

}  // namespace
