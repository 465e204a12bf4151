#pragma once

#include <semaphore.h>

// Counting semaphore. Made as a named POSIX semaphore (exclusive create, mode
// 0600) whose name is removed right after opening, so nothing else can open
// it; where named semaphores are unavailable (no /dev/shm) it falls back to an
// unnamed one. When both fail, waits and posts do nothing.
class Semaphore {
public:
    explicit Semaphore(unsigned initialCount = 0);
    ~Semaphore();

    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void Wait();
    void Post(int count = 1);

    bool IsValid() const { return mpHandle != SEM_FAILED; }
    // True when the semaphore came from a name (already removed from the system).
    bool IsNamed() const { return mbNamed; }
    // The name it was opened under; empty for an unnamed semaphore.
    const char* GetName() const { return mName; }

    // Process-wide switch; off forces the unnamed fallback (tests take the
    // path a machine without /dev/shm takes).
    static void SetNamedAllowed(bool bAllowed);

private:
    void Create(unsigned initialCount);
    bool CreateNamed(unsigned initialCount);

    sem_t* mpHandle = SEM_FAILED;
    sem_t mUnnamed;
    bool mbNamed = false;
    char mName[40] = {};
};
