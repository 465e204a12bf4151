#pragma once

class JobSet;

// Runs batches of jobs on worker threads.
class JobManager {
public:
    virtual ~JobManager() = default;

    // A new set on this manager (engine heap; the caller deletes it), or null.
    virtual JobSet* CreateJobSet() = 0;
};

// The engine's one asynchronous job manager, held by the platform object. Until a platform installs
// its own, the first call makes one (workers from the hardware facts) that lives until exit.
// Safe from any thread; the manager answered stays valid until it is replaced.
JobManager* GetPlatformJobManager();
// Installs the platform's manager (still owned by the caller), or null to go back to the built-in
// one. Answers the manager that was installed before (null when it was the built-in one).
JobManager* SetPlatformJobManager(JobManager* manager);
