// Text layout with any settings and string, in the generated 10 x 20 fonts (one or two pages) on the
// null GL backend. The input's first kTextFuzzSettingsBytes bytes give the settings (floats taken bit for bit,
// so NaN, infinities and negatives come through), the rest is the string. Each input lays the text
// out, walks its lines, measures it, pages and reveals it under a playback controller, and checks
// the layout's promises (tests/common/TextLayoutChecks.h). MakeTextLayoutSeeds lays the seeds;
// tests/render/TextLayoutFuzzReplayTest replays them and their truncations.
#include "MemoryDirectory.h"
#include "tests/common/TextLayoutChecks.h"

#include "animation/PlaybackController.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/RegisterAllTypes.h"
#include "render/Font.h"
#include "render/GlApi.h"
#include "render/RenderObject_Text.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/Handle.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "tools/demo_builder/FontSource.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

std::vector<std::vector<uint8_t>> MakeTextLayoutSeeds();

namespace {

// flags u16 | max lines i8 | font u8 | kerning, leading, skew, wrap, min width, min height,
// extrude x, extrude y, percent, speed, controller length, controller time (f32 each)
constexpr size_t kTextFuzzFloatCount = 12;
constexpr size_t kTextFuzzSettingsBytes = 4 + 4 * kTextFuzzFloatCount;

// The fonts for the whole run; each input gets a fresh cache and text.
struct TextFuzzWorld {
    MemoryDirectory mDirectory;

    TextFuzzWorld() {
        InstallTextTypes();
        InstallFontTypes();
        RegisterAllTypes();
        InstallIntrinsicOperations();
        UseNullGlApi();
        if (!FileSysBase::Get())
            new FileSysBase();
        FileSysBase::Get()->AddDirectory(&mDirectory, true);
        mDirectory.SetFile("t1.font", MakeGeneratedFontBytes(MakeFixedFontSpec("t1.font")));
        mDirectory.SetFile("t2.font", MakeGeneratedFontBytes(MakeFixedFontSpec("t2.font", 2)));
    }
};

TextFuzzWorld& TextWorld() {
    static TextFuzzWorld* spWorld = new TextFuzzWorld();
    return *spWorld;
}

float TextFuzzFloat(const uint8_t* bytes) {
    float value = 0.0f;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TextFuzzWorld& world = TextWorld();
    UseNullGlApi();
    if (size < kTextFuzzSettingsBytes)
        return 0;
    float values[kTextFuzzFloatCount];
    for (size_t i = 0; i < kTextFuzzFloatCount; ++i)
        values[i] = TextFuzzFloat(data + 4 + 4 * i);
    PlaybackController* controller = new PlaybackController();
    {
        ObjectCache cache;
        RenderObject_Text text(nullptr);
        text.mFlags.mFlags = int32_t(uint32_t(data[0]) | (uint32_t(data[1]) << 8));
        text.mMaxLinesToDisplay = int8_t(data[2]);
        text.mhFont = Handle<Font>((data[3] & 1) ? "t2.font" : "t1.font");
        text.mKerning = values[0];
        text.mLeading = values[1];
        text.mSkew = values[2];
        text.mWrapWidth = values[3];
        text.mMinWidth = values[4];
        text.mMinHeight = values[5];
        text.SetExtrudeX(values[6]);
        text.SetExtrudeY(values[7]);
        text.mPercentToDisplay = values[8];
        text.mPlaybackSpeed = values[9];
        RenderObject_Text::SetRenderEmptyCharacters((data[3] & 2) != 0);
        if (data[3] & 4) {
            controller->SetLength(values[10]);
            controller->SetTime(values[11]);
            text.SetPlaybackController(controller);
        }
        text.mText =
            String(reinterpret_cast<const char*>(data + kTextFuzzSettingsBytes), size - kTextFuzzSettingsBytes);
        text.Relayout();
        TextCheckLayout(text);
        TextRunQueries(text);
        text.SetPlaybackController(nullptr);
    }
    delete controller;
    HandleObjectInfo::DeleteUnreferenced();
    ClearNullGlUploads();
    RenderObject_Text::SetRenderEmptyCharacters(false);
    (void)world;
    return 0;
}

namespace {

std::vector<uint8_t> TextSeed(uint16_t flags, int8_t maxLines, uint8_t font, const std::vector<float>& values,
                              const std::string& text) {
    std::vector<uint8_t> seed(kTextFuzzSettingsBytes, 0);
    seed[0] = uint8_t(flags);
    seed[1] = uint8_t(flags >> 8);
    seed[2] = uint8_t(maxLines);
    seed[3] = font;
    for (size_t i = 0; i < kTextFuzzFloatCount && i < values.size(); ++i)
        std::memcpy(seed.data() + 4 + 4 * i, &values[i], sizeof(float));
    seed.reserve(seed.size() + text.size());
    seed.insert(seed.end(), text.begin(), text.end());
    return seed;
}

} // namespace

// Captions and subtitles as the demo sets them up, wrapped and paged text with every alignment,
// reveal under a controller, and settings that used to stall the line walk (negative widths and
// kerning).
std::vector<std::vector<uint8_t>> MakeTextLayoutSeeds() {
    const std::vector<float> plain = {1, 1, 0, 0, 0, 0, 20, 20, 1, 0, 0, 0};
    const std::vector<float> wrapped = {1, 1, 0.5f, 120, 200, 60, 10, 6, 1, 1, 5.75f, 2};
    const std::vector<float> reveal = {1, 1.5f, 0, 80, 0, 0, 0, 0, 0.4f, 2, 10.75f, 5};
    const std::vector<float> negative = {-1, -1, -3, -50, -5, -5, -5, -5, 1, -1, -1, -1};
    const uint16_t wrap = RenderObject_Text::kFlagWrap;
    const uint16_t box = RenderObject_Text::kFlagBackground;
    static const char kOddBytes[] = "\x01\x7f\xff\x80 zero width\0 bytes";
    return {
        TextSeed(2 | 8 | 64, 2, 0, plain, "Quiet Valley"),
        TextSeed(2 | 32 | box | wrap, 2, 4, wrapped, "The door is locked. Perhaps the crate\nhides a key?"),
        TextSeed(1 | 16 | wrap, 1, 5, reveal, "aaaaa bbbbb\r\nccccc\tddddd  eeeee fffff"),
        TextSeed(4 | 8 | wrap | box, 0, 1, wrapped, "averyveryverylongwordthatneverends and more"),
        TextSeed(2 | 8 | wrap, 3, 6, negative, "a\tb\nc \t d\r\r  \n"),
        TextSeed(0, -1, 0, plain, std::string(kOddBytes, sizeof(kOddBytes) - 1)),
    };
}
