/*
 * Starts single worker threads and shuts down a whole array of them.
 */
#include "core/WorkerThreads_local.h"

#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"
#include "core/Semaphore.h"

#include <new>

Thread* StartWorkerThread(Thread::StartFunction pStart, void* pOwner, const char* ownerName, int32_t index) {
    Thread* worker = new (std::nothrow) Thread(pStart, pOwner);
    if (worker && worker->Start())
        return worker;
    // Also reached when the allocation failed; deleting null does nothing.
    delete worker;
    ConsoleReport(kConsoleLevelError, nullptr, "%s: worker %d could not be started", ownerName, index);
    return nullptr;
}

void StopWorkerThreads(Semaphore& semaphore, Thread**& ppWorkers, int32_t& workerCount) {
    // One post for each worker, as a worker left waiting on the semaphore would never end and its
    // Join would block.
    semaphore.Post(workerCount);
    for (int32_t i = 0; i < workerCount; ++i) {
        ppWorkers[i]->Join();
        // Deleted only after the join, when the thread has finished running.
        delete ppWorkers[i];
    }
    EngineHeap::Free(ppWorkers);
    ppWorkers = nullptr;
    workerCount = 0;
}
