/*
 * Exercises CallbackList: adding, removing by equality or by object, and above all changes made to
 * the list while it is calling. Scripted callbacks log their name in gCalls and then run an action
 * on the list, so each test can compare the order of calls with the count that Call returns. The
 * list owns the callbacks added to it, which is why they are made with new and not deleted here,
 * while probes for lookup live on the stack.
 */
#include "core/Callbacks/CallbackList.h"
#include "core/Callbacks/FunctionImpl.h"
#include "core/Callbacks/MethodOptimizedImpl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A test argument type; its description is a fixed stand-in, meta is not linked here.
struct Payload {
    int mValue = 0;
};
// Compared by address in these tests; it does not point to a real description.
TypeDescription* const kPayloadDescription = reinterpret_cast<TypeDescription*>(uintptr_t(0x1230));

} // namespace

template <>
struct TypeDescriptionGetter<Payload> {
    static TypeDescription* Get() { return kPayloadDescription; }
};

namespace {

// The log shared by the callbacks here. The fixture empties it before each test, and a test that
// makes several passes clears it in between.
std::vector<std::string> gCalls;

struct Recorder {
    explicit Recorder(std::string name) : mName(std::move(name)) {}
    std::string mName;
    CallbackList* mpList = nullptr;
    std::vector<int> mSeen;

    void OnValue(Payload payload) {
        mSeen.push_back(payload.mValue);
        gCalls.push_back(mName);
    }
    void OnValueOther(Payload payload) { gCalls.push_back(mName + "-other"); }
    void OnReference(const Payload& payload) { gCalls.push_back(mName + "@" + std::to_string(payload.mValue)); }
};

void FreeA(Payload) { gCalls.push_back("freeA"); }
void FreeB(Payload) { gCalls.push_back("freeB"); }

using Bound = MethodOptimizedImpl<Recorder, void(Payload)>;
using Free = FunctionImpl<void(Payload), void (*)(Payload)>;

// A callback that runs an action on the list when called, then records itself.
class Scripted final : public FunctionBase {
public:
    Scripted(std::string name, std::function<void()> action) : mName(std::move(name)), mAction(std::move(action)) {}
    // Equality is identity, so removing one scripted callback can't match another that has the
    // same name.
    bool IsEqual(const FunctionBase* other) const override { return other == this; }
    // The name is logged before the action runs, so whatever a nested call logs comes after it.
    void Call(void*, TypeDescription*) override {
        gCalls.push_back(mName);
        if (mAction)
            mAction();
    }
    std::string mName;
    std::function<void()> mAction;
};

class CallbackListTest : public ::testing::Test {
protected:
    void SetUp() override { gCalls.clear(); }
    // Makes one pass over the list and returns the number of callbacks called.
    int32_t CallOnce() {
        Payload payload{1};
        return mList.Call(&payload, kPayloadDescription);
    }
    CallbackList mList;
};

} // namespace

TEST_F(CallbackListTest, EmptyListAndSingleCallback) {
    EXPECT_EQ(CallOnce(), 0);
    EXPECT_EQ(mList.Count(), 0);
    auto* only = new Free(&FreeA);
    EXPECT_TRUE(mList.Add(only));
    EXPECT_EQ(mList.Count(), 1);
    // The links form a ring, so a lone callback is its own next.
    EXPECT_EQ(only->mpNext, only);
    EXPECT_EQ(CallOnce(), 1);
}

TEST_F(CallbackListTest, SecondRemovesItselfDuringCall) {
    mList.Add(new Scripted("a", nullptr));
    Scripted* second = new Scripted("b", nullptr);
    // The action is set after construction because it has to capture the pointer to its own
    // callback.
    second->mAction = [this, second] { EXPECT_TRUE(mList.Remove(second)); };
    mList.Add(second);
    mList.Add(new Scripted("c", nullptr));
    // The callback was already running when it removed itself, so it still counts: 3 calls in this
    // pass, 2 in the next.
    EXPECT_EQ(CallOnce(), 3);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(mList.Count(), 2);
    gCalls.clear();
    EXPECT_EQ(CallOnce(), 2);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"a", "c"}));
}

// The remembered next callback goes away during the call: it is skipped, and freed only after the
// pass (ASan would report the use after free otherwise).
TEST_F(CallbackListTest, RemovingRememberedNextDuringCallIsSkipped) {
    // Created before the first callback, whose action captures it, but added after it to keep the
    // order a, b, c.
    Scripted* second = new Scripted("b", nullptr);
    mList.Add(new Scripted("a", [this, second] { EXPECT_TRUE(mList.Remove(second)); }));
    mList.Add(second);
    mList.Add(new Scripted("c", nullptr));
    // Only a and c are counted; the removed b does not add to the result.
    EXPECT_EQ(CallOnce(), 2);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(mList.Count(), 2);
}

TEST_F(CallbackListTest, RemovingLastAndClearingDuringCall) {
    Scripted* last = new Scripted("c", nullptr);
    mList.Add(new Scripted("a", [this, last] {
        mList.Remove(last);
        EXPECT_FALSE(mList.IsEmpty()); // removed but still linked: the others count
    }));
    mList.Add(new Scripted("b", nullptr));
    mList.Add(last);
    EXPECT_EQ(CallOnce(), 2);
    EXPECT_EQ(mList.Count(), 2);
    EXPECT_FALSE(mList.IsEmpty());

    gCalls.clear();
    mList.Clear();
    EXPECT_TRUE(mList.IsEmpty());
    // The callback clears the list it is being called from, itself included. It must stay alive
    // until its action returns, and y, now removed, is not called, so the pass counts 1.
    mList.Add(new Scripted("x", [this] {
        mList.Clear();
        EXPECT_EQ(mList.Count(), 0);
        EXPECT_TRUE(mList.IsEmpty()); // every callback still linked is a removed one
    }));
    mList.Add(new Scripted("y", nullptr));
    EXPECT_EQ(CallOnce(), 1);
    EXPECT_EQ(mList.Count(), 0);
    EXPECT_EQ(CallOnce(), 0);
}

TEST_F(CallbackListTest, AppendDuringNonLastIsCalledDuringLastIsNot) {
    // A callback appended while a later one is still to come joins the running pass: a, b, then
    // the new one, 3 calls.
    mList.Add(new Scripted("a", [this] { mList.Add(new Scripted("new-from-a", nullptr)); }));
    mList.Add(new Scripted("b", nullptr));
    EXPECT_EQ(CallOnce(), 3);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"a", "b", "new-from-a"}));

    CallbackList list;
    list.Add(new Scripted("x", nullptr));
    // Appended from the last callback, the new one waits for the next pass. The call returns 2
    // although the list now holds 3.
    list.Add(new Scripted("last", [&list] { list.Add(new Scripted("new-from-last", nullptr)); }));
    gCalls.clear();
    Payload payload;
    EXPECT_EQ(list.Call(&payload, kPayloadDescription), 2);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"x", "last"}));
    EXPECT_EQ(list.Count(), 3);
}

TEST_F(CallbackListTest, NestedCallDefersDeletionToOutermost) {
    Scripted* inner = new Scripted("inner", nullptr);
    bool nested = false;
    // The outer callback calls the list again, and the flag stops its second run from recursing
    // further. The inner pass logs outer and inner; then inner is removed while the first pass is
    // still under way, so that pass skips it. The log is outer, outer, inner.
    mList.Add(new Scripted("outer", [&] {
        if (nested)
            return;
        nested = true;
        Payload payload{2};
        mList.Call(&payload, kPayloadDescription);
        mList.Remove(inner);
        EXPECT_FALSE(mList.Contains(inner));
    }));
    mList.Add(inner);
    CallOnce();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"outer", "outer", "inner"}));
    EXPECT_EQ(mList.Count(), 1);
}

TEST_F(CallbackListTest, RemoveByEqualBoundMethod) {
    Recorder first("first"), second("second");
    mList.Add(new Bound(&first, &Recorder::OnValue));
    mList.Add(new Bound(&second, &Recorder::OnValue));

    // Equality needs both the object and the method to match. This probe has a listed object with
    // another method; the next has a listed method with another object.
    Bound otherObject(&second, &Recorder::OnValueOther);
    EXPECT_FALSE(mList.Remove(&otherObject));
    Recorder stranger("stranger");
    Bound strangerProbe(&stranger, &Recorder::OnValue);
    EXPECT_FALSE(mList.Remove(&strangerProbe));
    EXPECT_EQ(mList.Count(), 2);

    // A separate callback built from the same object and method is enough to find and remove the
    // listed one, so callers need not keep the original pointer.
    Bound probe(&first, &Recorder::OnValue);
    EXPECT_TRUE(mList.Contains(&probe));
    EXPECT_TRUE(mList.Remove(&probe));
    EXPECT_FALSE(mList.Contains(&probe));
    EXPECT_EQ(mList.Count(), 1);
    CallOnce();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"second"}));
}

TEST_F(CallbackListTest, FunctionImplEqualityFollowsTheFunction) {
    Free a1(&FreeA), a2(&FreeA), b(&FreeB);
    EXPECT_TRUE(a1.IsEqual(&a2));
    EXPECT_FALSE(a1.IsEqual(&b));
    Recorder recorder("r");
    Bound bound(&recorder, &Recorder::OnValue);
    // Callbacks of different kinds are unequal whichever side is asked.
    EXPECT_FALSE(a1.IsEqual(&bound));
    EXPECT_FALSE(bound.IsEqual(&a1));
    // A free function has no object, so calls and removals by object pass it over.
    EXPECT_EQ(a1.GetObject(), nullptr);
    EXPECT_EQ(bound.GetObject(), &recorder);
    EXPECT_EQ(a1.GetArgDescription(), kPayloadDescription);
    EXPECT_EQ(bound.GetArgDescription(), kPayloadDescription);
    EXPECT_EQ(bound.GetArg2Description(), nullptr);
}

TEST_F(CallbackListTest, CallForObjectAndRemoveForObject) {
    Recorder first("first"), second("second");
    mList.Add(new Bound(&first, &Recorder::OnValue));
    mList.Add(new Free(&FreeA));
    mList.Add(new Bound(&second, &Recorder::OnValue));
    mList.Add(new Bound(&first, &Recorder::OnValueOther));
    Payload payload{9};
    // The two callbacks of first run in list order; the free function and second are skipped.
    EXPECT_EQ(mList.CallForObject(&first, &payload, kPayloadDescription), 2);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"first", "first-other"}));
    EXPECT_EQ(first.mSeen, std::vector<int>{9});

    // Removes every callback of the object and returns how many. That leaves the free function and
    // second, so asking again gives 0.
    EXPECT_EQ(mList.RemoveForObject(&first), 2);
    EXPECT_EQ(mList.Count(), 2);
    EXPECT_EQ(mList.RemoveForObject(&first), 0);
    EXPECT_EQ(mList.RemoveForObject(&second), 1);
    EXPECT_EQ(mList.Count(), 1);
}

TEST_F(CallbackListTest, ArgumentsAreReadByKind) {
    Recorder recorder("r");
    MethodOptimizedImpl<Recorder, void(const Payload&)> byReference(&recorder, &Recorder::OnReference);
    Payload payload{4};
    // Both entry points must hand the method the caller's own payload by reference, so each logs
    // r@4.
    byReference.Call(&payload, kPayloadDescription);
    byReference.Call2(&payload, kPayloadDescription);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"r@4", "r@4"}));

    unsigned char notOne = 2; // any non-zero byte reads as true, without a bool load of a bad value
    unsigned char zero = 0;
    EXPECT_TRUE(CallbackArg<bool>::Read(&notOne));
    EXPECT_TRUE(CallbackArg<const bool&>::Read(&notOne));
    EXPECT_FALSE(CallbackArg<bool>::Read(&zero));
}

TEST_F(CallbackListTest, ClearDeletesEverything) {
    for (int i = 0; i < 5; ++i)
        mList.Add(new Free(&FreeA));
    mList.ClearAll();
    EXPECT_EQ(mList.Count(), 0);
    EXPECT_EQ(CallOnce(), 0);
    Free probe(&FreeA);
    // Even an equal probe finds nothing, since no callback is left to match.
    EXPECT_FALSE(mList.Remove(&probe));
}
