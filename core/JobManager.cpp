#include "core/JobManager.h"

#include "core/JobManager_Async.h"
#include "core/Mutex.h"

#include <new>

namespace {

// The built-in manager is made on first use and deleted at exit, joining its workers.
struct BuiltInJobManager {
    JobManager_Async* mpManager = nullptr;
    ~BuiltInJobManager() { delete mpManager; }
};

Mutex sMutex;
JobManager* spInstalled = nullptr;

JobManager* GetBuiltIn() {
    static BuiltInJobManager sBuiltIn;
    if (!sBuiltIn.mpManager)
        sBuiltIn.mpManager = new (std::nothrow) JobManager_Async();
    return sBuiltIn.mpManager;
}

} // namespace

JobManager* GetPlatformJobManager() {
    MutexLock lock(sMutex);
    return spInstalled ? spInstalled : GetBuiltIn();
}

JobManager* SetPlatformJobManager(JobManager* manager) {
    MutexLock lock(sMutex);
    JobManager* previous = spInstalled;
    spInstalled = manager;
    return previous;
}
