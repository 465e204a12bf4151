#pragma once
// How a lower folder reaches a folder above it. The lower folder declares a service group: a class
// of virtual functions whose bodies are the least behaviour (do nothing, or answer the neutral
// value). The folder above derives from it, overrides what it provides and installs one instance at
// start-up through the wiring list; callers always go through the installed group and never test
// anything for null:
//
//     class SceneServices : public ServiceGroup<SceneServices> {
//     public:
//         static constexpr const char* kGroupName = "SceneServices";
//         static constexpr const char* kProvider = "scene";
//         virtual void UpdateScenes() {}
//     };
//     SceneServices::Get().UpdateScenes();
//
// A group is declared once, in the lowest folder that calls into it; a service sits in one group.
// Services that differ per type (pushing a value of a type to the scripts, say) are not groups:
// they go through the type's own registrations, so that every folder can register its own types.
//
// The least instance is built at compile time, so a group can be called before main and from any
// thread; Install is for start-up and tests (main thread, before the workers that call the group).
#include "core/AtomicWord.h"

#include <cstdint>

// One line of the registry of groups, linked when a group is first referenced by linked code.
struct ServiceGroupRecord {
    const char* mpGroupName;
    // The folder expected to provide the group.
    const char* mpProvider;
    bool (*mpIsInstalled)();
    void (*mpUninstall)();
    ServiceGroupRecord* mpNext;
};

// Links a record (once per group: its static record calls it; records are never unlinked).
void RegisterServiceGroup(ServiceGroupRecord& record);
// The registered groups, in the order of their names.
int32_t GetServiceGroupCount();
const ServiceGroupRecord* GetServiceGroup(int32_t index);
// Every group back on its least behaviour (tests).
void UninstallAllServiceGroups();

template <class Group>
class ServiceGroup {
public:
    // The installed group, or the least one.
    static Group& Get() {
        (void)&sRecord;
        return *spInstalled.Load(AtomicOrder::eAcquire);
    }
    // Null puts the least behaviour back. Answers the group installed before.
    static Group* Install(Group* group) {
        (void)&sRecord;
        Group* previous = spInstalled.Exchange(group ? group : &sLeast, AtomicOrder::eAcquireRelease);
        return previous == &sLeast ? nullptr : previous;
    }
    static bool IsInstalled() { return spInstalled.Load(AtomicOrder::eAcquire) != &sLeast; }

protected:
    constexpr ServiceGroup() = default;
    // Groups are never deleted through their base: providers are objects of static lifetime.
    ~ServiceGroup() = default;

private:
    static void Uninstall() { spInstalled.Store(&sLeast, AtomicOrder::eRelease); }

    struct Registrar {
        ServiceGroupRecord mRecord{Group::kGroupName, Group::kProvider, &ServiceGroup::IsInstalled,
                                   &ServiceGroup::Uninstall, nullptr};
        Registrar() { RegisterServiceGroup(mRecord); }
    };

    static constinit inline Group sLeast{};
    static constinit inline AtomicWord<Group*> spInstalled{&sLeast};
    static inline Registrar sRecord;
};

// Replaces one group for the lifetime of a scope (test recorders), then puts the previous one back.
template <class Group>
class ScopedServiceGroup {
public:
    explicit ScopedServiceGroup(Group& replacement) : mpPrevious(Group::Install(&replacement)) {}
    ~ScopedServiceGroup() { Group::Install(mpPrevious); }
    ScopedServiceGroup(const ScopedServiceGroup&) = delete;
    ScopedServiceGroup& operator=(const ScopedServiceGroup&) = delete;

private:
    Group* mpPrevious;
};
