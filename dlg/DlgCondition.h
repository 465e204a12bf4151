#pragma once
// When an offered choice is taken and when a wait ends: an ordered set of conditions (a game-logic
// rule, a span of time, a pick made by the scripts), all of which must hold. The stored side
// belongs to the graph; the running side is made per choice or wait and lives as long as it.
//
// Stored form of a set: a u32 element count (0 or less reads as none), then per condition its type
// Symbol and its body through its type description. Copies clone every condition (the set owns and deletes them). Main
// thread only.
#include "core/UID.h"
#include "core/WeakPointerID.h"
#include "core/WeakPtr.h"
#include "dlg/DlgObjID.h"
#include "core/Ptr.h"
#include "meta/Rule.h"

#include <cstdint>
#include <vector>

class DlgConditionInstance;
class DlgContext;
class MemberDescription;
class TypeDescription;

class DlgCondition : public WeakPointerID, public DlgObjIDOwner {
public:
    DlgCondition() = default;
    // A copy is a separate object for weak references (WeakPointerID gives it a slot of its own).
    DlgCondition(const DlgCondition& other) = default;
    DlgCondition& operator=(const DlgCondition&) = default;
    ~DlgCondition() override = default;

    // A new running instance of the matching kind, owned by the caller.
    virtual DlgConditionInstance* CreateInstance() = 0;
    virtual TypeDescription* GetTypeDescription() const = 0;
    virtual void* GetThis() { return this; }
};

class DlgConditionRule : public DlgCondition {
public:
    DlgConditionInstance* CreateInstance() override;
    TypeDescription* GetTypeDescription() const override;

    Rule mRule;
};

class DlgConditionTime : public DlgCondition {
public:
    enum DurationClass : int32_t { eTimed = 1, eIndefinitely = 2 };

    DlgConditionInstance* CreateInstance() override;
    TypeDescription* GetTypeDescription() const override;

    int32_t mDurationClass = eTimed;
    float mSeconds = 1.0f;
};

class DlgConditionInput : public DlgCondition {
public:
    DlgConditionInstance* CreateInstance() override;
    TypeDescription* GetTypeDescription() const override;
};

class DlgConditionSet {
public:
    DlgConditionSet() = default;
    DlgConditionSet(const DlgConditionSet& other);
    DlgConditionSet& operator=(const DlgConditionSet& other);
    virtual ~DlgConditionSet();

    virtual TypeDescription* GetTypeDescription() const;
    virtual void* GetThis() { return this; }

    // Takes ownership.
    DlgCondition* AddCondition(DlgCondition* condition);
    void ClearConditions();
    int32_t GetConditionCount() const { return int32_t(mConditions.size()); }
    DlgCondition* GetCondition(int32_t index) const { return mConditions[size_t(index)]; }

    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);

    // In authored order, owned.
    std::vector<DlgCondition*> mConditions;
};

// ---- Running side ---------------------------------------------------------------------------------

class DlgConditionInstance {
public:
    explicit DlgConditionInstance(DlgCondition* condition) : mCondition(condition) {}
    DlgConditionInstance(const DlgConditionInstance&) = delete;
    DlgConditionInstance& operator=(const DlgConditionInstance&) = delete;
    virtual ~DlgConditionInstance() = default;

    // No kind reads the asker; it is handed on as a counted reference.
    virtual bool Evaluate(const Ptr<DlgContext>& asker) = 0;
    virtual void SetActive(bool active) { mbActive = active; }
    virtual void Pause() {}
    virtual void Resume() {}

    bool mbActive = true;
    WeakPtr<DlgCondition> mCondition;
};

class DlgConditionInstanceRule : public DlgConditionInstance {
public:
    using DlgConditionInstance::DlgConditionInstance;
    bool Evaluate(const Ptr<DlgContext>& asker) override;
};

// Counts scaled seconds from its activation; the paused span is not counted. Its owner id stays
// uninitialised (-1): the scripts see -1 as a timed choice's id.
class DlgConditionInstanceTime : public DlgConditionInstance, public UID::Owner {
public:
    explicit DlgConditionInstanceTime(DlgCondition* condition);

    bool Evaluate(const Ptr<DlgContext>& asker) override;
    void SetActive(bool active) override;
    void Pause() override;
    void Resume() override;
    // 10000 for an indefinite wait; else seconds minus counted, unclamped.
    virtual float GetTimeRemaining();
    // -1 for an indefinite wait.
    virtual float GetDuration();

    uint64_t mLastTick = 0;
    float mElapsed = 0.0f;
    bool mbPaused = false;

private:
    DlgConditionTime* GetTime() const;
};

// Holds an entry of the process-wide input table from construction to destruction; the scripts set
// it through its id.
class DlgConditionInstanceInput : public DlgConditionInstance, public UID::Owner {
public:
    explicit DlgConditionInstanceInput(DlgCondition* condition);
    ~DlgConditionInstanceInput() override;

    bool Evaluate(const Ptr<DlgContext>& asker) override;

    // Stores the value for an id the table holds; others change nothing.
    static void SetInputState(int32_t id, bool value);
    // Whether the table holds the id (tests and the choice lists).
    static bool HasInputState(int32_t id);
    static size_t GetInputStateCount();
    // Draws the ids that instances of the set's input conditions would take, making none: a test
    // standing in for a choice's instance keeps the numbering that scripts and tools see.
    static void PassOverIDs(const DlgConditionSet& set);
};

class DlgConditionSetInstance {
public:
    // One active instance per condition, in order; a null set gives none.
    explicit DlgConditionSetInstance(DlgConditionSet* set);
    DlgConditionSetInstance(const DlgConditionSetInstance&) = delete;
    DlgConditionSetInstance& operator=(const DlgConditionSetInstance&) = delete;
    virtual ~DlgConditionSetInstance() = 0;

    // All hold (an empty set holds); stops at the first that does not.
    bool EvaluateAll(const Ptr<DlgContext>& asker);
    // The last input condition's id (-1 when none); a second one gives a level-0 line.
    bool GetInputID(int32_t& id) const;
    // The last timed condition's id, remaining and total seconds.
    bool GetTimeInfo(int32_t& id, float& remaining, float& total) const;
    void PauseAll();
    void ResumeAll();

    std::vector<DlgConditionInstance*> mInstances;
};

QV_TYPE_NAME(DlgCondition, "DlgCondition");
QV_TYPE_NAME(DlgConditionRule, "DlgConditionRule");
QV_TYPE_NAME(DlgConditionTime, "DlgConditionTime");
QV_TYPE_NAME(DlgConditionInput, "DlgConditionInput");
QV_TYPE_NAME(DlgConditionSet, "DlgConditionSet");
QV_DECLARE_TYPE_DESCRIPTION(DlgCondition);
QV_DECLARE_TYPE_DESCRIPTION(DlgConditionRule);
QV_DECLARE_TYPE_DESCRIPTION(DlgConditionTime);
QV_DECLARE_TYPE_DESCRIPTION(DlgConditionInput);
QV_DECLARE_TYPE_DESCRIPTION(DlgConditionSet);
