#pragma once
// Loading one named object from a home folder, for the commands that print what a file holds.
#include "meta/PropertySet.h"
#include "resource/Handle.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjectCache.h"
#include "tools/qvtool/QvToolCommands.h"

#include <cstdio>

// Mounts `homePath` alone, loads `name` as a T through a fresh object cache and answers what
// `print(T&, HandleObjectInfo*)` answers; 1 with a "qvtool COMMAND: cannot ..." line on stderr when
// the folder does not open or the object does not load. Pending property-set callbacks run before
// the cache goes, and the objects left unreferenced are freed before the folder is unmounted.
template <class T, class Print>
int QvToolLoadFromHome(const char* command, const char* homePath, const char* name, Print print) {
    QvToolHomeMount mount;
    if (!mount.OpenHome(command, homePath))
        return 1;
    int result = 0;
    {
        ObjectCache cache;
        {
            Handle<T> handle{String(name)};
            if (T* loaded = handle.Get()) {
                result = print(*loaded, handle.GetHandleObjectInfo());
            } else {
                std::fprintf(stderr, "qvtool %s: cannot load \"%s\" from \"%s\"\n", command, name, homePath);
                result = 1;
            }
        }
        PropertySet::ProcessPendingCallbacks();
    }
    HandleObjectInfo::DeleteUnreferenced();
    return result;
}
