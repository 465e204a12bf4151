#pragma once
// The scene script fixture with what the animation and chore row tests share: the keyed animation
// "glow.anm" written into the pack, error lines counted by category, and the controller behind a
// script global.
#include "script_api/SceneScriptFixture.h"

#include "animation/Animation.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "common/ConsoleCapture.h"
#include "common/ScriptObjectRecord.h"

#include <string>

class AnimationScriptTest : public SceneScriptTest {
protected:
    // One keyed float "Glow" on the agent's properties: 1 at 0 s, 2 at 1 s.
    void WriteGlowAnimation(const std::string& relative) {
        Animation animation;
        animation.mName = Symbol("glow.anm");
        animation.mLength = 1.0f;
        auto* glow = new KeyframedValue<float>(Symbol("Glow"));
        glow->SetValueKind(eValueKindProperty);
        glow->AddKey(0.0f, 1.0f);
        glow->AddKey(1.0f, 2.0f);
        animation.AddValue(glow);
        const std::vector<uint8_t> bytes = animation.WriteFileBytes();
        ASSERT_FALSE(bytes.empty());
        mTree.WriteFile(relative, std::string(bytes.begin(), bytes.end()));
    }

    // Error-level lines of that category.
    static int32_t ErrorLines(const ConsoleCapture& capture, const char* category) {
        int32_t count = 0;
        for (const CapturedLine& line : capture.Lines())
            count += line.Category() == category && line.mLevel == kConsoleLevelError;
        return count;
    }

    // The controller behind the script global, or null.
    static PlaybackController* ControllerOf(const char* global) {
        ScriptObject* record = ScriptObjectRecordOf(global);
        if (!record || record->GetObjectDescription() != GetTypeDescription<PlaybackController>())
            return nullptr;
        return static_cast<PlaybackController*>(record->GetObject());
    }
};
