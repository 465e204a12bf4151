// The word machine: states, transitions by word class, on-enter callbacks and the classifier.
#include "core/DFA.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The list lives in a function-local static because RecordEnter is a plain function and cannot
// reach the fixture. It therefore outlasts each test, and SetUp must clear it.
std::vector<std::string>& Entered() {
    static std::vector<std::string> sEntered;
    return sEntered;
}

// Reads userData as a null-terminated string, so the machine needs such a pointer set before a
// state with this callback is entered. With "data" set, entering on "go" records "data:go".
void RecordEnter(const String& word, void* userData) {
    Entered().push_back(std::string(static_cast<const char*>(userData)) + ":" + word.c_str());
}

// Digits are "number", everything else is itself.
void ClassifyDigits(const String& word, String& wordClass, void*) {
    // find_first_not_of also gives npos for an empty word, so without the first check an empty
    // word would be classed as a number.
    if (!word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos)
        wordClass = "number";
}

class DFATest : public ::testing::Test {
protected:
    void SetUp() override {
        Entered().clear();
        mMachine.AddState(String("A"), false, nullptr);
        mMachine.AddState(String("B"), true, RecordEnter);
        mMachine.SetStartState(String("A"));
        mMachine.AddTransition(String("A"), String("go"), String("B"));
        mMachine.AddTransition(String("B"), String("number"), String("A"));
        // The machine takes a mutable pointer, hence the cast. RecordEnter only reads through it,
        // so the literal is never written.
        mMachine.SetUserData(const_cast<char*>("data"));
        mMachine.Reset();
    }

    DFA<String> mMachine;
};

TEST_F(DFATest, EmptyMachineRefusesEveryWord) {
    DFA<String> machine;
    EXPECT_FALSE(machine.IsAccepting());
    EXPECT_FALSE(machine.Step(String("go")));
    // Naming a state that was never added is accepted here, and the machine still has nothing to
    // accept or step from after the reset.
    machine.SetStartState(String("nowhere"));
    machine.Reset();
    EXPECT_FALSE(machine.IsAccepting());
    EXPECT_FALSE(machine.Step(String("go")));
}

TEST_F(DFATest, StepsByWordClassAndRunsTheCallbackWithTheWord) {
    EXPECT_FALSE(mMachine.Step(String("GO"))); // classes match exactly
    EXPECT_EQ(mMachine.GetCurrentState(), "A");
    EXPECT_TRUE(mMachine.Step(String("go")));
    EXPECT_TRUE(mMachine.IsAccepting());
    EXPECT_EQ(Entered(), (std::vector<std::string>{"data:go"}));

    EXPECT_FALSE(mMachine.Step(String("42"))); // no classifier: the word is its own class
    mMachine.SetClassifier(ClassifyDigits);
    EXPECT_TRUE(mMachine.Step(String("42")));
    EXPECT_EQ(mMachine.GetCurrentState(), "A");
    EXPECT_FALSE(mMachine.IsAccepting());
    // Returns to B first, so that the reset has a move to undo.
    mMachine.Step(String("go"));
    mMachine.Reset();
    EXPECT_EQ(mMachine.GetCurrentState(), "A");
    EXPECT_FALSE(mMachine.IsAccepting());
}

TEST_F(DFATest, AddingAgainKeepsStatesAndReplacesTargets) {
    mMachine.AddState(String("B"), false, nullptr); // exists: unchanged
    ASSERT_NE(mMachine.FindState(String("B")), nullptr);
    EXPECT_TRUE(mMachine.FindState(String("B"))->mbAccepting);

    mMachine.AddState(String("C"), true, nullptr);
    mMachine.AddTransition(String("A"), String("go"), String("C"));
    EXPECT_TRUE(mMachine.Step(String("go")));
    EXPECT_EQ(mMachine.GetCurrentState(), "C");
    // B's callback did not run, which shows that the second "go" transition took the place of the
    // first.
    EXPECT_TRUE(Entered().empty());

    // SetStartState waits for the next reset.
    mMachine.SetStartState(String("B"));
    EXPECT_EQ(mMachine.GetCurrentState(), "C");
    mMachine.Reset();
    EXPECT_EQ(mMachine.GetCurrentState(), "B");
    EXPECT_TRUE(mMachine.IsAccepting());
}

// A transition naming a missing state asserts in debug builds and changes nothing otherwise.
TEST_F(DFATest, TransitionToAMissingStateIsRefused) {
    // In debug builds the statement runs in a child process that must die. With NDEBUG it runs in
    // this process, so the Step below tests what these two calls left behind.
    EXPECT_DEBUG_DEATH(mMachine.AddTransition(String("A"), String("x"), String("Z")), "unknown state");
    EXPECT_DEBUG_DEATH(mMachine.AddTransition(String("Z"), String("x"), String("A")), "unknown state");
#ifdef NDEBUG
    EXPECT_FALSE(mMachine.Step(String("x")));
#endif
}

} // namespace
