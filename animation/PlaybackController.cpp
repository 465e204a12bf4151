#include "animation/PlaybackController.h"

#include "core/PoolTable.h"
#include "core/FixedSizePool.h"
#include "script/ScriptObject.h"

#include <cmath>
#include <vector>

namespace {

LinkedList<PlaybackController, 0> sControllers;

} // namespace

static_assert(sizeof(PlaybackController) <= size_t(kPoolElementSizePlaybackController), "pool element size");

LinkedList<PlaybackController, 0>& PlaybackController::GetList() { return sControllers; }

PlaybackController::PlaybackController() { sControllers.PushBack(this); }

PlaybackController::~PlaybackController() {
    sControllers.Remove(this);
    Ptr<ScriptObject> record = ScriptObject::Find(this);
    if (record) {
        record->SetObject(nullptr, nullptr);
        ScriptObject* released = record.Get();
        record.Release();
        released->Release();
    }
}

void* PlaybackController::operator new(size_t size) noexcept {
    return PoolTable::Get(ePoolPlaybackController).Alloc(size, "PlaybackController");
}

void PlaybackController::operator delete(void* block) noexcept {
    if (block && PoolTable::IsAlive())
        PoolTable::Get(ePoolPlaybackController).Free(block);
}

void PlaybackController::Play() { mFlags = (mFlags | ePlaying | eActive) & ~eEnded; }

void PlaybackController::Stop() {
    if (mFlags & ePlaying)
        End();
}

void PlaybackController::SetTime(float time) {
    if (mFlags & eLooping) {
        mTime = mLength > 0.0f ? std::fmod(std::fmax(time, 0.0f), mLength) : 0.0f;
        return;
    }
    mTime = time < 0.0f ? 0.0f : (time > mLength ? mLength : time);
}

void PlaybackController::SetLength(float length) {
    mLength = length > 0.0f ? length : 0.0f;
    SetTime(mTime);
}

bool PlaybackController::Advance(float step) {
    if (!(mFlags & ePlaying))
        return false;
    const float time = mTime + step;
    if ((mFlags & eLooping) || time < mLength) {
        SetTime(time);
        return false;
    }
    mTime = mLength;
    return true;
}

void PlaybackController::End() {
    mFlags = (mFlags & ~(ePlaying | eActive)) | eEnded;
    mEndCallbacks.Call(this, nullptr);
}

void PlaybackController::UpdateAll(float frameStep, float realStep) {
    std::vector<PlaybackController*> ended;
    for (PlaybackController* c = sControllers.GetFirst(); c; c = sControllers.GetNext(c)) {
        if (c->Advance((c->mFlags & eIgnoreTimeScale) ? realStep : frameStep)) {
            ++c->mRefCount; // held while its callbacks run
            ended.push_back(c);
        }
    }
    for (PlaybackController* c : ended) {
        c->End();
        --c->mRefCount;
    }
    PurgeUnreferenced();
}

void PlaybackController::EndAll() {
    std::vector<PlaybackController*> all;
    for (PlaybackController* c = sControllers.GetFirst(); c; c = sControllers.GetNext(c)) {
        ++c->mRefCount;
        all.push_back(c);
    }
    for (PlaybackController* c : all) {
        c->End();
        --c->mRefCount;
    }
    PurgeUnreferenced();
}

void PlaybackController::PurgeUnreferenced() {
    PlaybackController* c = sControllers.GetFirst();
    while (c) {
        PlaybackController* next = sControllers.GetNext(c);
        if (c->mRefCount <= 0)
            delete c;
        c = next;
    }
}

int32_t PlaybackController::GetCount() { return sControllers.GetCount(); }
