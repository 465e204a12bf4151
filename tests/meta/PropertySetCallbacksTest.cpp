// Change callbacks: marking, the pending queue and its drain, callbacks that change, remove or
// destroy what they run on, and the key-mirroring callback.
#include "core/Callbacks/FunctionBase.h"
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/Set.h"
#include "core/String.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertyKeyFunction.h"
#include "meta/PropertySet.h"
#include "meta/resource/HandleObjectInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Checks how a PropertySet tells the callbacks registered on its keys about changes. A write marks
// the key's record and queues the set; ProcessPendingCallbacks later drains the queue and calls
// each marked record with the value the key resolves to by then, in the set or its parents.
// Recorder notes the values delivered, while ActionCallback runs a lambda, which lets a test
// change, remove or destroy things in the middle of a drain. The queue is shared by the sets of
// the process, so the fixture drains it after each test and expects it to be empty.
const Symbol kA("a");
const Symbol kB("b");

// Records every int it is called with.
struct Recorder {
    std::vector<int> mValues;
    void OnInt(int value) { mValues.push_back(value); }
};
using IntCallback = MethodOptimizedImpl<Recorder, void(int)>;

// Allocates a callback for the set it is handed to; no test deletes one itself. Two such callbacks
// are equal when they name the same recorder and method, so a separate probe object can find or
// remove one.
FunctionBase* Watch(Recorder& recorder) { return new IntCallback(&recorder, &Recorder::OnInt); }

// A callback running any code; equal only to itself.
class ActionCallback final : public FunctionBase {
public:
    // The object pointer is only an identity: GetObject returns it, and calls such as
    // RemoveAllCallbacks pick callbacks by it. It may be null.
    ActionCallback(void* object, std::function<void(void*)> action) : mpObject(object), mAction(std::move(action)) {}
    // Two lambdas cannot be compared, so removing one of these takes the very pointer that was
    // registered.
    bool IsEqual(const FunctionBase* other) const override { return other == this; }
    void* GetObject() const override { return mpObject; }
    // The argument points at the key's value, so an action on an int key casts it to int*.
    void Call(void* argument, TypeDescription*) override { mAction(argument); }

private:
    void* mpObject;
    std::function<void(void*)> mAction;
};

// Parents are given as handles, and this gets one for a set living on the test's stack.
Handle<PropertySet> H(PropertySet& set) { return set.GetHandle(); }

class PropertySetCallbacksTest : public ::testing::Test {
protected:
    // The test's local sets are already destroyed here. A set that dies leaves the queue, so a
    // length other than 0 means one was left behind.
    void TearDown() override {
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(PropertySet::GetPendingQueueLength(), 0);
    }
};

TEST_F(PropertySetCallbacksTest, TwoWritesBeforeTheDrainCallOnceWithTheLaterValue) {
    PropertySet set;
    Recorder recorder;
    set.AddKeyCallback(kA, Watch(recorder));
    set.SetKeyValue(kA, 1);
    set.SetKeyValue(kA, 2);
    EXPECT_TRUE(recorder.mValues.empty()); // never inside the change
    // Two separate facts: the set stands in the queue, and it has records waiting to run.
    EXPECT_EQ(set.GetNotifyFlags(), PropertySet::eNotifyQueued | PropertySet::eNotifyPending);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(recorder.mValues, std::vector<int>{2});
    EXPECT_EQ(set.GetNotifyFlags(), 0u);
    // A second drain without a new write has nothing to deliver.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(recorder.mValues.size(), 1u);
}

TEST_F(PropertySetCallbacksTest, AParentsChangeReachesChildrenThatDoNotHoldTheKey) {
    PropertySet parent, child, grandChild;
    child.AddParent(H(parent), false);
    grandChild.AddParent(H(child), false);
    Recorder onChild, onGrandChild;
    child.AddKeyCallback(kA, Watch(onChild));
    grandChild.AddKeyCallback(kA, Watch(onGrandChild));
    // Neither descendant holds the key, so the mark passes through child to grandChild and both
    // resolve the parent's 1.
    parent.SetKeyValue(kA, 1);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(onChild.mValues, std::vector<int>{1});
    EXPECT_EQ(onGrandChild.mValues, std::vector<int>{1});

    // The child now has its own value, which is also the nearest one for grandChild, so both get
    // 5.
    child.SetKeyValue(kA, 5);
    PropertySet::ProcessPendingCallbacks();
    parent.SetKeyValue(kA, 2); // hidden by the child's own key
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(onChild.mValues, (std::vector<int>{1, 5}));
    EXPECT_EQ(onGrandChild.mValues, (std::vector<int>{1, 5}));
}

TEST_F(PropertySetCallbacksTest, ACallbackChangingAnotherKeyRunsItInTheSameDrain) {
    PropertySet set;
    Recorder onB;
    set.AddKeyCallback(kB, Watch(onB));
    // B's record was registered first, so a pass in registration order is already beyond it when
    // this callback writes 4 * 10. A further cycle of the same drain has to pick it up.
    set.AddKeyCallback(
        kA, new ActionCallback(nullptr, [&set](void* value) { set.SetKeyValue(kB, *static_cast<int*>(value) * 10); }));
    set.SetKeyValue(kA, 4);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(onB.mValues, std::vector<int>{40});
}

TEST_F(PropertySetCallbacksTest, CallbacksThatKeepChangingEachOtherStopAfterTenCycles) {
    PropertySet set;
    int callsA = 0, callsB = 0;
    set.AddKeyCallback(kA, new ActionCallback(nullptr, [&](void* value) {
                           ++callsA;
                           set.SetKeyValue(kB, *static_cast<int*>(value) + 1);
                       }));
    set.AddKeyCallback(kB, new ActionCallback(nullptr, [&](void* value) {
                           ++callsB;
                           set.SetKeyValue(kA, *static_cast<int*>(value) + 1);
                       }));
    // A's callback gets 0 and writes B = 1; B's record comes later in the same cycle, gets 1 and
    // writes A = 2, which marks A for the next cycle. Both therefore run once per cycle, and each
    // count equals the limit.
    set.SetKeyValue(kA, 0);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(callsA, PropertySet::kMaxCallbackCycles);
    EXPECT_EQ(callsB, PropertySet::kMaxCallbackCycles);
    EXPECT_EQ(PropertySet::GetPendingQueueLength(), 0); // the rest is dropped
    // Nothing of the endless exchange may be left over to start again in a later drain.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(callsA, PropertySet::kMaxCallbackCycles);
}

TEST_F(PropertySetCallbacksTest, RemovingAKeyRunsItsWatchersWithWhatIsLeft) {
    PropertySet parent, child;
    child.AddParent(H(parent), false);
    Recorder recorder;
    child.AddKeyCallback(kA, Watch(recorder));
    parent.SetKeyValue(kA, 1);
    child.SetKeyValue(kA, 2);
    PropertySet::ProcessPendingCallbacks();
    // Forgets the 2 delivered by the first drain, so that only the effects of the removals are
    // compared.
    recorder.mValues.clear();
    child.RemoveKey(kA, true);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(recorder.mValues, std::vector<int>{1}); // the inherited value
    parent.RemoveKey(kA, true);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(recorder.mValues, std::vector<int>{1}); // resolves nowhere: nothing called
}

TEST_F(PropertySetCallbacksTest, AddingAParentWithNotifyMarksTheKeysItBrings) {
    PropertySet parent, grandParent, child;
    parent.AddParent(H(grandParent), false);
    grandParent.SetKeyValue(kA, 3);
    Recorder recorder;
    child.AddKeyCallback(kA, Watch(recorder));
    // Without notification the inherited 3 becomes visible but marks nothing, so the drain stays
    // silent.
    child.AddParent(H(parent), false);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(recorder.mValues.empty());
    child.RemoveParent(H(parent), 0);
    // The same link with notification marks A, although the value comes from the grandparent, two
    // levels up.
    child.AddParent(H(parent), true);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(recorder.mValues, std::vector<int>{3});
}

TEST_F(PropertySetCallbacksTest, RegistrationQueriesAndRemoval) {
    PropertySet set;
    Recorder first, second;
    set.AddKeyCallback(kA, Watch(first));
    set.AddKeyCallback(kA, Watch(second));
    set.AddKeyCallback(kB, Watch(first));
    // A different object from the registered callback, but equal to it, as it names the same
    // recorder and method.
    IntCallback probe(&second, &Recorder::OnInt);
    EXPECT_TRUE(set.HasKeyCallback(kA, nullptr));
    EXPECT_TRUE(set.HasKeyCallback(kA, &probe));
    EXPECT_FALSE(set.HasKeyCallback(kB, &probe));
    EXPECT_TRUE(set.RemoveKeyCallback(kA, &probe));
    EXPECT_FALSE(set.RemoveKeyCallback(kA, &probe));
    // There is one record per key, however many callbacks it holds: A still has first's callback,
    // and B has its own.
    EXPECT_EQ(set.GetKeyCallbackRecordCount(), 2);
    EXPECT_TRUE(set.RemoveAllCallbacks(&first));
    EXPECT_EQ(set.GetKeyCallbackRecordCount(), 0); // records left empty are freed
    EXPECT_FALSE(set.RemoveAllCallbacks(&first));
}

TEST_F(PropertySetCallbacksTest, CallAllCallbacksDeliversCurrentValuesToOneObject) {
    PropertySet parent, set;
    set.AddParent(H(parent), false);
    // Both values are written before a callback is registered, so nothing is pending and the calls
    // below come from CallAllCallbacks alone.
    parent.SetKeyValue(kA, 7);
    set.SetKeyValue(kB, 8);
    Recorder mine, other;
    set.AddKeyCallback(kA, Watch(mine));
    set.AddKeyCallback(kB, Watch(mine));
    set.AddKeyCallback(kB, Watch(other));
    set.CallAllCallbacks(&mine);
    // A resolves to the parent's 7 and B to the set's own 8, in the order of registration.
    EXPECT_EQ(mine.mValues, (std::vector<int>{7, 8}));
    EXPECT_TRUE(other.mValues.empty());
    Set<void*> objects;
    // Only callbacks whose object is in this collection are called, so mine is left out although
    // it watches B too.
    objects.insert(&other);
    set.CallKeyCallbacks(nullptr, &objects);
    EXPECT_EQ(other.mValues, std::vector<int>{8});

    // Keys that resolve in a mesh set are skipped.
    parent.mPropertyFlags.Set(PropertySet::eMeshGenerated);
    mine.mValues.clear();
    set.CallAllCallbacks(&mine);
    EXPECT_EQ(mine.mValues, std::vector<int>{8});
}

// Callbacks that take themselves, their neighbours or their whole set away while the drain runs.
TEST_F(PropertySetCallbacksTest, CallbacksMayRemoveThemselvesOrClearTheirSetDuringADrain) {
    PropertySet set;
    Recorder later;
    ActionCallback* self = nullptr;
    // The lambda captures self by reference because the pointer is assigned only after the lambda
    // has been made. The callback removes itself while it is running, so its record must not be
    // freed under the call.
    self = new ActionCallback(nullptr, [&](void*) { EXPECT_TRUE(set.RemoveKeyCallback(kA, self)); });
    set.AddKeyCallback(kA, self);
    set.SetKeyValue(kA, 1);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(set.GetKeyCallbackRecordCount(), 0);

    int owner = 0;
    // Both callbacks on A share this owner, so the first one takes the second away before its
    // turn. B's watcher belongs to another object and still gets its 3.
    set.AddKeyCallback(kA, new ActionCallback(&owner, [&](void*) { set.RemoveAllCallbacks(&owner); }));
    set.AddKeyCallback(kA, new ActionCallback(&owner, [&](void*) { ADD_FAILURE() << "removed before its turn"; }));
    set.AddKeyCallback(kB, Watch(later));
    set.SetKeyValue(kA, 2);
    set.SetKeyValue(kB, 3);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(later.mValues, std::vector<int>{3});
    EXPECT_EQ(set.GetKeyCallbackRecordCount(), 1);

    set.ClearKeyCallbacks();
    // This clears the records of the whole set, so B's record, marked and waiting, goes as well
    // and the 5 is not delivered.
    set.AddKeyCallback(kA, new ActionCallback(nullptr, [&](void*) { set.ClearKeyCallbacks(); }));
    set.AddKeyCallback(kB, Watch(later));
    set.SetKeyValue(kA, 4);
    set.SetKeyValue(kB, 5);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(later.mValues, std::vector<int>{3}); // cleared before its turn
    EXPECT_EQ(set.GetKeyCallbackRecordCount(), 0);
}

// Hundreds of pending records: every one runs once, in registration order, and a record marked
// again by a later one runs in the next cycle.
TEST_F(PropertySetCallbacksTest, ManyPendingRecordsRunInRegistrationOrder) {
    // The same rules must hold for a handful of records and for hundreds.
    for (int count : {3, 300}) {
        PropertySet set;
        std::vector<Symbol> keys;
        std::vector<int> order;
        for (int i = 0; i < count; ++i) {
            keys.emplace_back(("key " + std::to_string(i)).c_str());
            set.AddKeyCallback(keys.back(), new ActionCallback(nullptr, [&order, i](void*) { order.push_back(i); }));
        }
        // Written from the last key to the first, so the order seen below can only be that of
        // registration.
        for (int i = count - 1; i >= 0; --i)
            set.SetKeyValue(keys[size_t(i)], i);
        PropertySet::ProcessPendingCallbacks();
        ASSERT_EQ(order.size(), size_t(count));
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(order[size_t(i)], i);

        order.clear();
        // Acts only while the first key still holds the 0 from the loop above, so it marks that
        // key once and the drain can end.
        set.AddKeyCallback(keys.back(), new ActionCallback(nullptr, [&set, &keys](void*) {
                               int first = -1;
                               if (set.GetKeyValue(keys.front(), first) && first == 0)
                                   set.SetKeyValue(keys.front(), 1);
                           }));
        set.SetKeyValue(keys.back(), -1);
        set.SetKeyValue(keys[1], -1);
        PropertySet::ProcessPendingCallbacks();
        // With 3 records the first cycle runs 1 and then 2. The extra callback on key 2 writes key
        // 0, whose place has already passed, so 0 follows in the next cycle.
        EXPECT_EQ(order, (std::vector<int>{1, count - 1, 0})) << count << " records";
        EXPECT_EQ(set.GetNotifyFlags(), 0u);
    }
}

// Sets run in the order they were queued, however many wait; a set leaving the queue (destroyed)
// at its front, in its middle or past the sets already run is skipped, and sets queued by callbacks
// run in the same drain after the others.
TEST_F(PropertySetCallbacksTest, ManyQueuedSetsRunInQueueOrder) {
    for (int count : {3, 200}) {
        std::vector<std::unique_ptr<PropertySet>> sets;
        std::vector<int> order;
        // Lets the last set queue late in the first round only; the second round switches it off.
        bool queueLate = true;
        PropertySet late;
        late.AddKeyCallback(kA, new ActionCallback(nullptr, [&order](void*) { order.push_back(-1); }));
        for (int i = 0; i < count; ++i) {
            sets.push_back(std::make_unique<PropertySet>());
            // Captures i by value and the rest by reference, so each callback keeps its own number
            // but acts on the shared list of sets.
            sets.back()->AddKeyCallback(kA, new ActionCallback(nullptr, [&, i](void*) {
                                            order.push_back(i);
                                            if (i == count - 1 && queueLate)
                                                late.SetKeyValue(kA, i); // queued behind everything
                                            if (i == count / 2 && count > 2)
                                                sets[size_t(count - 2)].reset(); // waiting, in the middle
                                        }));
        }
        for (int i = 0; i < count; ++i)
            sets[size_t(i)]->SetKeyValue(kA, i);
        sets[1].reset(); // one near the front leaves before the drain
        // The destroyed set has to leave the count at once, before a drain passes its place.
        EXPECT_EQ(PropertySet::GetPendingQueueLength(), count - 1);
        PropertySet::ProcessPendingCallbacks();
        std::vector<int> expected;
        for (int i = 0; i < count; ++i) {
            // With 200 sets, 1 dies before the drain and set 100 destroys 198 while it waits, so
            // both are missing. With 3 sets both positions are set 1, which leaves 0, 2 and then
            // -1.
            if (i != 1 && i != count - 2)
                expected.push_back(i);
        }
        expected.push_back(-1);
        EXPECT_EQ(order, expected) << count << " sets";
        EXPECT_EQ(PropertySet::GetPendingQueueLength(), 0);

        // The queue is usable again afterwards, from the front.
        order.clear();
        // With 3 sets, set 2 is also the last one and would otherwise queue late again, adding a
        // -1 to the order.
        queueLate = false;
        sets[0]->SetKeyValue(kA, 100);
        sets[2]->SetKeyValue(kA, 100);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(order, (std::vector<int>{0, 2})) << count << " sets";
    }
}

// A record made for a null callback holds nothing; the next run of the set's callbacks drops it.
TEST_F(PropertySetCallbacksTest, AnEmptyRecordIsDroppedByTheNextRun) {
    PropertySet set;
    Recorder onB;
    // A null callback is accepted and still creates a record, which counts below but has no
    // callback to be found.
    EXPECT_TRUE(set.AddKeyCallback(kA, nullptr));
    set.AddKeyCallback(kB, Watch(onB));
    EXPECT_EQ(set.GetKeyCallbackRecordCount(), 2);
    EXPECT_FALSE(set.HasKeyCallback(kA, nullptr));
    set.SetKeyValue(kB, 7);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(onB.mValues, std::vector<int>{7});
    EXPECT_EQ(set.GetKeyCallbackRecordCount(), 1);
    // Another run has no empty record left to drop and must keep B's.
    set.SetKeyValue(kB, 8);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(set.GetKeyCallbackRecordCount(), 1);
}

TEST_F(PropertySetCallbacksTest, ASetDestroyedByItsOwnCallbackEndsItsDrain) {
    auto* doomed = new PropertySet();
    PropertySet other;
    Recorder onOther;
    other.AddKeyCallback(kA, Watch(onOther));
    // Frees the set whose records are being run. The drain must then touch neither the second
    // callback on A nor the record of B, both freed with the set, and go on with the next queued
    // set.
    doomed->AddKeyCallback(kA, new ActionCallback(nullptr, [&](void*) { delete doomed; }));
    doomed->AddKeyCallback(kA, new ActionCallback(nullptr, [](void*) { ADD_FAILURE() << "ran after its set died"; }));
    doomed->AddKeyCallback(kB, new ActionCallback(nullptr, [](void*) { ADD_FAILURE() << "ran after its set died"; }));
    doomed->SetKeyValue(kA, 1);
    doomed->SetKeyValue(kB, 1);
    other.SetKeyValue(kA, 2);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(onOther.mValues, std::vector<int>{2});

    // The same from CallAllCallbacks, and a set destroyed while waiting in the queue.
    auto* again = new PropertySet();
    // The value is written before the callback exists, so nothing is queued and the deletion
    // happens inside the direct call.
    again->SetKeyValue(kA, 1);
    again->AddKeyCallback(kA, new ActionCallback(nullptr, [&](void*) { delete again; }));
    again->CallAllCallbacks(nullptr);
    auto* queued = new PropertySet();
    queued->AddKeyCallback(kA, new ActionCallback(nullptr, [](void*) { ADD_FAILURE() << "dead set drained"; }));
    queued->SetKeyValue(kA, 1);
    // The set is still queued at this point, so its destructor has to take it out, or the next
    // drain would follow a dead pointer.
    delete queued;
    EXPECT_EQ(PropertySet::GetPendingQueueLength(), 0);
}

TEST_F(PropertySetCallbacksTest, KeyFunctionMirrorsIntoItsTargetWhileTheTargetLives) {
    PropertySet source;
    // On the heap, so that it can be destroyed while source still holds the callback pointing to
    // it.
    auto* target = new PropertySet();
    source.AddKeyCallback(kA, new PropertyKeyFunction(target, kB));
    source.SetKeyValue(kA, 11);
    PropertySet::ProcessPendingCallbacks();
    int mirrored = 0;
    EXPECT_TRUE(target->GetKeyValue<int>(kB, mirrored));
    EXPECT_EQ(mirrored, 11);

    // Equality takes both the target and the key: the same target with another key does not match.
    PropertyKeyFunction same(target, kB), otherKey(target, kA);
    EXPECT_TRUE(source.HasKeyCallback(kA, &same));
    EXPECT_FALSE(source.HasKeyCallback(kA, &otherKey));

    delete target;
    source.SetKeyValue(kA, 12);
    PropertySet::ProcessPendingCallbacks(); // the handle no longer dereferences: nothing written
    // The callback can still be found by comparison after its target has died, so it can be taken
    // off in the normal way.
    EXPECT_TRUE(source.RemoveKeyCallback(kA, &same));
    EXPECT_EQ(source.GetKeyCallbackRecordCount(), 0);
}

} // namespace
