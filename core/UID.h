#pragma once
#include "core/TypeDescriptionFwd.h"

#include <cstdint>

// Unique identifiers: a Generator hands out ids in increasing order from 1 (wrapping back to 1
// after the largest int32); an Owner holds one, -1 until assigned. Both are reflected bases whose
// ids are saved with their objects, so numbering continues from saved games.
//
// Every virtual operation is inline, so the tables (which name the descriptions that meta/ builds)
// are emitted only where the classes are used.
class UID {
public:
    static constexpr int32_t kUninitializedID = -1;
    static int32_t UninitializedID() { return kUninitializedID; }

    class Generator {
    public:
        Generator() = default;
        virtual ~Generator() = default;
        inline virtual TypeDescription* GetTypeDescription() const;
        virtual void* GetThis() { return this; }

        // The next id; with advance the counter moves past it. At the largest int32 the counter
        // wraps to 1 (and the console level is set to 0).
        int32_t GetNextUniqueID(bool advance);
        void Reset() { miNextUniqueID = 1; }

        int32_t miNextUniqueID = 1;
    };

    class Owner {
    public:
        Owner() = default;
        // Takes the generator's next id and advances it.
        explicit Owner(Generator& generator) : miUniqueID(generator.GetNextUniqueID(true)) {}
        virtual ~Owner() = default;
        inline virtual TypeDescription* GetTypeDescription() const;
        virtual void* GetThis() { return this; }

        int32_t GetUniqueID() const { return miUniqueID; }
        void SetUniqueID(int32_t id) { miUniqueID = id; }

        int32_t miUniqueID = kUninitializedID;
    };

    // The process-wide generator, built at static initialisation.
    static Generator& GetGlobalGenerator();
};

// The base of the objects that own a task; holds the task's id (0 when none).
class TaskOwner {
public:
    TaskOwner() = default;
    virtual ~TaskOwner() = default;
    virtual void* GetTask() { return nullptr; }
    inline virtual TypeDescription* GetTypeDescription() const;
    virtual void* GetThis() { return this; }

    unsigned long long mTaskID = 0;
};

// Described by meta/ (UIDReflection.cpp).
QV_DECLARE_TYPE_DESCRIPTION(UID::Generator);
QV_DECLARE_TYPE_DESCRIPTION(UID::Owner);
QV_DECLARE_TYPE_DESCRIPTION(TaskOwner);

inline TypeDescription* UID::Generator::GetTypeDescription() const { return ::GetTypeDescription<UID::Generator>(); }
inline TypeDescription* UID::Owner::GetTypeDescription() const { return ::GetTypeDescription<UID::Owner>(); }
inline TypeDescription* TaskOwner::GetTypeDescription() const { return ::GetTypeDescription<TaskOwner>(); }
