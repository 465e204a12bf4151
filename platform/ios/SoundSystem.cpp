#include "platform/ios/SoundSystem.h"

bool SoundSystem::Initialize() {
    ++mStartCount;
    if (mbFailNextStart) {
        mbFailNextStart = false;
        return false;
    }
    mbInitialized = true;
    return true;
}

void SoundSystem::Update() {
    ++mUpdateCount;
    mLevels = AudioLevels::ComputeGroupLevels();
}

SoundSystem& GetSoundSystem() {
    static SoundSystem sSound;
    return sSound;
}
