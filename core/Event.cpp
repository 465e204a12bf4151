/*
 * A flag guarded by a mutex and a condition variable: Set raises it and wakes sleepers under the
 * lock, Wait blocks until it is up, and Reset lowers it.
 */
#include "core/Event.h"

Event::Event() {
    pthread_mutex_init(&mMutex, nullptr);
    pthread_cond_init(&mCondition, nullptr);
}

Event::~Event() {
    pthread_cond_destroy(&mCondition);
    pthread_mutex_destroy(&mMutex);
}

void Event::Wait() {
    pthread_mutex_lock(&mMutex);
    // Waking proves nothing: pthread_cond_wait can return spuriously, or Reset may run first, so
    // the flag is tested again.
    while (!mbSignalled.Load(AtomicOrder::eRelaxed))
        pthread_cond_wait(&mCondition, &mMutex);
    pthread_mutex_unlock(&mMutex);
}

void Event::Set() {
    pthread_mutex_lock(&mMutex);
    mbSignalled.Store(true, AtomicOrder::eRelease);
    pthread_cond_broadcast(&mCondition);
    pthread_mutex_unlock(&mMutex);
}

bool Event::IsSignalled() const {
    if (!mbSignalled.Load(AtomicOrder::eAcquire))
        return false;
    pthread_mutex_lock(&mMutex); // the flag turns true inside Set's lock
    pthread_mutex_unlock(&mMutex);
    return true;
}

void Event::Reset() {
    pthread_mutex_lock(&mMutex);
    mbSignalled.Store(false, AtomicOrder::eRelease);
    pthread_mutex_unlock(&mMutex);
}
