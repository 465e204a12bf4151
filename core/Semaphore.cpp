/*
 * Construction settles on one handle, which waits and posts then share: a named semaphore if
 * allowed and obtainable, otherwise the member mUnnamed. SEM_FAILED marks having neither, and
 * mbNamed tells the destructor how to release it.
 */
#include "core/Semaphore.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>

static std::atomic<bool> sbNamedAllowed{true};

static constexpr int kNameTries = 1000;

void Semaphore::SetNamedAllowed(bool bAllowed) { sbNamedAllowed.store(bAllowed); }

Semaphore::Semaphore(unsigned initialCount) { Create(initialCount); }

Semaphore::~Semaphore() {
    if (mpHandle == SEM_FAILED)
        return;
    // sem_close pairs with sem_open, sem_destroy with sem_init; they are not interchangeable.
    if (mbNamed) {
        sem_close(mpHandle);
    } else {
        sem_destroy(mpHandle);
    }
}

// One random byte from the C library's generator, as min(r / 2^31 × 256, 255).
static unsigned RandomByte() {
    unsigned value = unsigned((double(rand()) / 2147483648.0) * 256.0);
    return value > 255 ? 255 : value;
}

bool Semaphore::CreateNamed(unsigned initialCount) {
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        unsigned bytes[8];
        for (unsigned& byte : bytes)
            byte = RandomByte();
        // The name takes 5 + 8 + 1 + 16 = 30 characters, which fits mName with its terminator.
        // Each attempt uses up eight rand() values, so it advances the sequence RandomSource draws
        // from.
        snprintf(mName, sizeof(mName), "K3Sem%08X_%02X%02X%02X%02X%02X%02X%02X%02X",
                 unsigned(reinterpret_cast<uintptr_t>(this)), bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                 bytes[5], bytes[6], bytes[7]);
        // Exclusive create: a name someone else holds is never shared or removed.
        sem_t* pHandle = sem_open(mName, O_CREAT | O_EXCL, 0600, initialCount);
        if (pHandle != SEM_FAILED) {
            sem_unlink(mName);
            mpHandle = pHandle;
            mbNamed = true;
            return true;
        }
        // Only a taken name is worth another try; other errors go straight to the fallback.
        if (errno != EEXIST)
            break;
    }
    mName[0] = '\0';
    return false;
}

void Semaphore::Create(unsigned initialCount) {
    mpHandle = SEM_FAILED;
    if (sbNamedAllowed.load() && CreateNamed(initialCount))
        return;
    if (sem_init(&mUnnamed, 0, initialCount) == 0)
        mpHandle = &mUnnamed;
}

void Semaphore::Wait() {
    if (mpHandle == SEM_FAILED)
        return;
    // A signal can interrupt the wait before a count is taken, so it starts again.
    while (sem_wait(mpHandle) != 0 && errno == EINTR) {
    }
}

void Semaphore::Post(int count) {
    if (mpHandle == SEM_FAILED)
        return;
    for (int i = 0; i < count; ++i)
        sem_post(mpHandle);
}
