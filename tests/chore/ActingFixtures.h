#pragma once
// Acting objects for the acting-resource tests, written and read with the engine's own serialisers;
// older forms are built by hand through MetaStream.
#include "ChoreFixtures.h"

#include "animation/HandleValues.h"
#include "animation/SkeletonWiring.h"
#include "chore/ActingPalette.h"
#include "chore/ActingPaletteClass.h"
#include "chore/ActingPaletteGroup.h"
#include "chore/ActingResource.h"
#include "chore/ActingTypes.h"
#include "chore/ActorAgentMapper.h"
#include "chore/StyleGuide.h"
#include "chore/StyleGuideMapper.h"
#include "chore/StyleGuideRef.h"
#include "core/FileInterface_MemBuffer.h"
#include "meta/ContainerReflection.h"
#include "meta/MetaOperation.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

#include <gtest/gtest.h>

#include <memory>

// The chore tests' registration covers the acting types (again after an engine test cleared them).
inline void RegisterActingTypesOnce() { RegisterTypesForTests(); }

// Tests without an engine: the acting types, and an object cache of the test's own (resource names
// bind to its records) when none exists.
class ActingTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterActingTypesOnce();
        if (!ObjectCache::Get())
            mpCache = std::make_unique<ObjectCache>();
    }
    void TearDown() override {
        HandleObjectInfo::DeleteUnreferenced();
        mpCache.reset();
        HandleObjectInfo::DeleteUnreferenced();
    }

private:
    std::unique_ptr<ObjectCache> mpCache;
};

// The object's stream (plain variant, or the given one) through its description's eMetaOpSerialize.
template <class T>
std::vector<uint8_t> WriteActingObject(T& object, uint32_t magic = kMetaMagicSymbolPlain) {
    FileMemory file;
    {
        MetaStream stream;
        stream.OpenFile(&file, MetaStream::eModeWrite);
        stream.SetWriteMagic(magic);
        PerformMetaOperation(&object, ::GetTypeDescription<T>(), nullptr, eMetaOpSerialize, &stream);
        stream.Close();
    }
    return file.GetBytes();
}

// Reads the bytes into the object; false when the operation or the stream failed. With
// `bytesLeft`, what the object left unread.
template <class T>
bool ReadActingObject(T& object, std::vector<uint8_t> bytes, uint32_t* bytesLeft = nullptr) {
    FileInterface_MemBuffer file;
    file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
    file.SetName("acting.bin");
    MetaStream stream;
    if (!stream.OpenFile(&file, MetaStream::eModeRead))
        return false;
    const int32_t result = PerformMetaOperation(&object, ::GetTypeDescription<T>(), nullptr, eMetaOpSerialize, &stream);
    if (bytesLeft)
        *bytesLeft = stream.GetBytesLeft();
    return result == eOpDone && !stream.HasError();
}

// A new object of the type read by the cache's load path from the bytes, or null.
template <class T>
T* LoadActingObject(const std::vector<uint8_t>& bytes, const char* name) {
    MetaLoadRequest request;
    request.mName = name;
    request.mpData = bytes.data();
    request.mDataSize = uint32_t(bytes.size());
    PerformMetaOperation(nullptr, ::GetTypeDescription<T>(), nullptr, eMetaOpLoad, &request);
    return request.mbOk ? static_cast<T*>(request.mpObject) : nullptr;
}

// The demo-like guide: class "calm" (alternate "relaxed"; groups "Default" and "Restless", a
// palette with one resource) and class "wave".
inline StyleGuide* MakeSampleGuide() {
    auto* guide = new StyleGuide();
    ActingPaletteClass* calm = guide->AddPaletteClass(true);
    calm->mName = "calm";
    calm->mAlternateNames.Add(String("relaxed"));
    calm->GetDefaultPaletteGroup()->mIdle.SetFromName("hero_pose_down.anm");
    ActingPaletteGroup* restless = calm->AddPaletteGroup(String("Restless"));
    restless->mIdleTransitionTimeOverride = 1.0f;
    restless->mIdleTransitionKind.mVal = ActingPaletteGroup::EnumIdleTransition::transitionEaseInOut;
    ActingPalette* palette = calm->AddNewPalette();
    palette->mName = "gestures";
    palette->AddResource(String("hero_pose_up.anm"));
    ActingPaletteClass* wave = guide->AddPaletteClass(true);
    wave->mName = "wave";
    return guide;
}
