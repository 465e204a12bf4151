#pragma once
// A deterministic machine over words. States are named; each has an accepting flag, an optional
// callback run when the machine enters it, and transitions from a word class to a target state.
// A classifier (when set) turns each input word into its class; without one the word is its own
// class. A word whose class has no transition from the current state changes nothing.
//
// Invariant: every transition's source and target are states of the machine (AddTransition
// refuses the others), so Step never lands on a missing state.
#include <cassert>
#include <cstddef>
#include <map>
#include <utility>

template <class T>
class DFA {
public:
    // Writes the class of `word` into `wordClass` (which arrives holding the word itself).
    using Classifier = void (*)(const T& word, T& wordClass, void* userData);
    // Runs with the input word itself (not its class).
    using OnEnter = void (*)(const T& word, void* userData);

    template <class U>
    struct State {
        std::map<U, U> mTransitions; // word class -> target state name (exact match)
        U mName;
        bool mbAccepting = false;
        OnEnter mpOnEnter = nullptr;
    };

    DFA() { Reset(); }

    // A state with no transitions; an existing state of that name stays as it is.
    void AddState(const T& name, bool accepting, OnEnter onEnter) {
        mStates.try_emplace(name, State<T>{{}, name, accepting, onEnter});
    }
    // Takes effect at the next Reset.
    void SetStartState(const T& name) { mStartState = name; }
    // Sets (or replaces) the source state's target for that class. Both states must exist;
    // otherwise nothing changes.
    void AddTransition(const T& from, const T& wordClass, const T& to) {
        auto source = mStates.find(from);
        const bool known = source != mStates.end() && mStates.count(to) != 0;
        assert(known && "DFA::AddTransition: unknown state");
        if (known)
            source->second.mTransitions[wordClass] = to;
    }

    // Back to the start state; accepting as the start state is (false when there is none).
    void Reset() {
        mCurrentState = mStartState;
        auto start = mStates.find(mStartState);
        mbAccepting = start != mStates.end() && start->second.mbAccepting;
    }

    // One input word: false (and nothing changes) when the current state is missing or has no
    // transition for the word's class; otherwise the target becomes current, its callback runs,
    // and the answer is true.
    bool Step(const T& word) {
        auto current = mStates.find(mCurrentState);
        if (current == mStates.end())
            return false;
        T wordClass = word;
        if (mpClassifier)
            mpClassifier(word, wordClass, mpUserData);
        auto transition = current->second.mTransitions.find(wordClass);
        if (transition == current->second.mTransitions.end())
            return false;
        auto target = mStates.find(transition->second);
        if (target == mStates.end())
            return false;
        mCurrentState = target->first;
        mbAccepting = target->second.mbAccepting;
        if (target->second.mpOnEnter)
            target->second.mpOnEnter(word, mpUserData);
        return true;
    }

    void SetClassifier(Classifier classifier) { mpClassifier = classifier; }
    void SetUserData(void* userData) { mpUserData = userData; }
    void* GetUserData() const { return mpUserData; }
    bool IsAccepting() const { return mbAccepting; }
    const T& GetCurrentState() const { return mCurrentState; }
    const T& GetStartState() const { return mStartState; }
    const State<T>* FindState(const T& name) const {
        auto state = mStates.find(name);
        return state == mStates.end() ? nullptr : &state->second;
    }
    size_t GetStateCount() const { return mStates.size(); }

private:
    std::map<T, State<T>> mStates;
    T mCurrentState;
    T mStartState;
    bool mbAccepting = false;
    void* mpUserData = nullptr;
    Classifier mpClassifier = nullptr;
};
