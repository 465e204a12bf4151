/*
 * Makes the demo's lamp animation, one keyed float named "Light Intensity" that goes from 1 to 2
 * in a second, and stages it for the archive. Bytes are made first, then written, and the file is
 * listed in the sources only once the write went well.
 */
#include "tools/demo_builder/AnimationSource.h"

#include "animation/Animation.h"
#include "animation/KeyframedValue.h"

#include <fstream>

std::vector<uint8_t> MakeDemoLampAnimationBytes() {
    Animation animation;
    auto* intensity = new KeyframedValue<float>(Symbol("Light Intensity"));
    intensity->SetValueKind(eValueKindProperty);
    intensity->AddKey(0.0f, 1.0f, eTangentKnot);
    intensity->AddKey(1.0f, 2.0f, eTangentKnot);
    // The range is set by hand to match the two keys; change it along with them.
    intensity->mMinVal = 1.0f;
    intensity->mMaxVal = 2.0f;
    animation.AddValue(intensity);
    animation.mName = Symbol(kDemoLampAnimationName);
    animation.mLength = 1.0f;
    return animation.WriteFileBytes();
}

bool AddDemoAnimations(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error) {
    const std::vector<uint8_t> bytes = MakeDemoLampAnimationBytes();
    if (bytes.empty()) {
        error = std::string("cannot make \"") + kDemoLampAnimationName + "\"";
        return false;
    }
    const std::string path = stagingDir + "/" + kDemoLampAnimationName;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open leaves the stream in a failed state that write does not clear, so this one
    // test covers both.
    if (!out) {
        error = "cannot write \"" + path + "\"";
        return false;
    }
    sources[String(path.c_str())] = String(kDemoLampAnimationName);
    return true;
}
