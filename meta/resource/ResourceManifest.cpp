/*
 * Saves and restores a set of resource names through the meta system's serialize operation, then
 * loads the resources named. Writing and reading run the same operation on the same type, so the
 * stream's mode decides the direction. A set that was read without error goes on to
 * LoadResourceManifestNames, which works through the object cache.
 */
#include "meta/resource/ResourceManifest.h"

#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/Set.h"
#include "core/String.h"
#include "meta/ContainerReflection.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/HandleBase.h"
#include "meta/resource/ObjectCache.h"

bool WriteResourceManifest(MetaStream& stream, Set<String>& names) {
    PerformMetaOperation(&names, ::GetTypeDescription<Set<String>>(), nullptr, eMetaOpSerialize, &stream);
    return !stream.HasError();
}

bool ReadResourceManifest(MetaStream& stream, Set<String>& names) {
    names.clear();
    const int32_t answer =
        PerformMetaOperation(&names, ::GetTypeDescription<Set<String>>(), nullptr, eMetaOpSerialize, &stream);
    // Both signs of failure count, since the operation may fail or the stream may carry an error.
    if (answer != eOpFailed && !stream.HasError())
        return true;
    // Reported before the clear below, while the set still holds the names read so far.
    ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "resource manifest: damaged after %d names",
                  int32_t(names.size()));
    names.clear();
    return false;
}

int32_t LoadResourceManifestNames(const Set<String>& names) {
    ObjectCache* cache = ObjectCache::Get();
    if (!cache)
        return 0;
    int32_t present = 0;
    for (const String& name : names) {
        // A name whose extension has no registered type is skipped silently and not counted.
        TypeDescription* type = FindTypeDescriptionByExtension(name.GetExtension());
        if (!type)
            continue;
        HandleBase handle(cache->GetObjectInfo(name, type));
        if (!handle.HasObject())
            continue;
        // Counted before the dependants load, so a failure there still leaves the resource in the
        // total: of three names, one with an unknown extension and one with failing dependants,
        // the answer is 2 if the objects of the other two are present.
        ++present;
        if (PerformMetaOperation(&handle, ::GetTypeDescription<HandleBase>(), nullptr, eMetaOpLoadDependentResources,
                                 nullptr) == eOpFailed)
            ConsoleReport(kConsoleLevelError, nullptr, "\"%s\": Failed to load all dependant resources.\n",
                          name.c_str());
    }
    return present;
}
