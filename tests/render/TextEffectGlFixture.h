#pragma once
// A GL test with the render device started on the shared view and the resources the 2D and text
// draws need: intrinsic operations, the texture type, a memory folder mounted first in the file
// system, an object cache and the "Text" effect built from the demo's effect source. The device
// is upright, not letterboxed. `Directory` is the folder type (a MemoryDirectory or a subclass).
#include "GlTestContext.h"
#include "common/TypeRegistrationForTests.h"

#include "platform/host/HostGLView.h"

#include "meta/RegisteredTypes.h"
#include "render/GLRenderDevice.h"
#include "render/K3RenderTarget.h"
#include "render/K3Texture.h"
#include "render/RenderDevice.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "tools/demo_builder/EffectSource.h"

#include "MemoryDirectory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

template <class Directory = MemoryDirectory>
class TextEffectGlTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        RegisterTypesForTests();
        if (!FileSysBase::Get())
            mpOwnedFiles = std::make_unique<FileSysBase>();
        FileSysBase::Get()->AddDirectory(&mDirectory, true);
        mpCache = std::make_unique<ObjectCache>();
        std::vector<uint8_t> effect;
        std::string fileName, error;
        ASSERT_TRUE(MakeEffectBinaryFromSource(TextEffectSourcePath(), effect, fileName, error)) << error;
        AddFile(fileName, std::move(effect));
        AddFixtureFiles();

        GetGLRenderDevice().InitLayout();
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        RenderDevice::SetRenderOrientation(0);
        RenderDevice::SetLetterboxing(false);
        OnDeviceStarted();
    }
    // Stops the device, then drops the cache, unreferenced handles, the folder and an off-screen
    // view, in that order.
    void TearDown() override {
        RenderDevice::Shutdown();
        K3RenderTarget::ResetPool();
        mpCache.reset();
        HandleObjectInfo::DeleteUnreferenced();
        FileSysBase::Get()->RemoveDirectory(&mDirectory);
        mpOwnedFiles.reset();
        mpView.reset();
    }

    // The test's own files and types, in place before the device starts.
    virtual void AddFixtureFiles() {}
    // The test's own device state, set once the device has started.
    virtual void OnDeviceStarted() {}
    // Stores a file in the folder; a folder that keeps more than the bytes stores it its own way.
    virtual void AddFile(const std::string& name, std::vector<uint8_t> bytes) {
        mDirectory.SetFile(String(name.c_str()), std::move(bytes));
    }

    // Starts the device again on a view of the test's size that draws off-screen (held in mpView).
    void RestartOnOffscreenView() {
        RenderDevice::Shutdown();
        K3RenderTarget::ResetPool();
        HostViewSettings settings;
        settings.mWidth = kViewWidth;
        settings.mHeight = kViewHeight;
        settings.mRenderMode = eHostRenderOffscreen;
        String error;
        mpView = HostGLView::Create(settings, error);
        ASSERT_NE(mpView, nullptr) << error.c_str();
        ASSERT_TRUE(mpView->IsOffscreen());
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    }

    static std::string TextEffectSourcePath() { return std::string(DEMO_SOURCE_DIR) + "/effects/Text.fx.txt"; }

    Directory mDirectory;
    std::unique_ptr<FileSysBase> mpOwnedFiles;
    std::unique_ptr<ObjectCache> mpCache;
    std::unique_ptr<HostGLView> mpView;
};
