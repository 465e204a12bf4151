#pragma once
#include "core/Thread.h"

#include <cstdint>

class Semaphore;

// The worker threads of the job queues (JobManager_Async, ThreadPool_Default): an engine-heap array of
// started threads that wait on the owner's semaphore and leave once the owner's stop flag is set.

// A started worker running pStart(pOwner); null when it could not be made or started, after a console
// line naming the owner and the worker's index.
Thread* StartWorkerThread(Thread::StartFunction pStart, void* pOwner, const char* ownerName, int32_t index);

// With the owner's stop flag already set: wakes each worker once, joins and deletes them in order,
// frees the array and leaves it null with a count of 0.
void StopWorkerThreads(Semaphore& semaphore, Thread**& ppWorkers, int32_t& workerCount);
