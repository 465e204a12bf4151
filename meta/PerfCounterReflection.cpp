/*
 * Describes the performance counter types without any members: constructing the builder is all
 * that fills a description, and a getter does so only while its static object is uninitialised.
 */
#include "meta/PerfCounterReflection.h"

#include "meta/TypeDescriptionBuilder.h"

// Stops the build if PerfCounter ever gains a create function.
static_assert(kTypeFunctionTable<PerfCounter>.mpNew == nullptr, "counters are not made through reflection");

TypeDescription* TypeDescriptionGetter<PerfCounter>::Get() {
    static TypeDescription sDescription;
    if (!sDescription.IsInitialized())
        TypeDescriptionBuilder<PerfCounter> builder(sDescription);
    return &sDescription;
}

TypeDescription* TypeDescriptionGetter<PerfCounter::ChildCallInfo>::Get() {
    static TypeDescription sDescription;
    if (!sDescription.IsInitialized())
        TypeDescriptionBuilder<PerfCounter::ChildCallInfo> builder(sDescription);
    return &sDescription;
}
