// Text layout on the null GL backend, in the generated 10 x 20 font: the layout of a one-page text of
// 10k characters (words of 3 to 9 letters, wrapping on at 400 font units, no line limit) beside one
// pass over the same characters that looks up each width and writes 4 vertices and 6 indices into the
// same buffers. Also prints what an unchanged text costs per frame (the layout check alone).
#include "EngineVsAnchor.h"

#include "MemoryDirectory.h"
#include "meta/RegisterAllTypes.h"
#include "render/Font.h"
#include "render/GlApi.h"
#include "render/RenderObject_Text.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/Handle.h"
#include "meta/resource/ObjectCache.h"
#include "tools/demo_builder/FontSource.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kCharacters = 10000;

// The font in a memory directory, one text laid out in it.
struct TextBenchWorld {
    MemoryDirectory mDirectory;
    FileSysBase mFileSys;
    ObjectCache mCache;
    RenderObject_Text mText{nullptr};

    TextBenchWorld() {
        InstallTextTypes();
        InstallFontTypes();
        RegisterAllTypes();
        UseNullGlApi();
        mFileSys.AddDirectory(&mDirectory, true);
        mDirectory.SetFile("bench.font", MakeGeneratedFontBytes(MakeFixedFontSpec("bench.font")));
        mText.mhFont = Handle<Font>("bench.font");
        std::string text;
        uint32_t seed = 12345;
        while (int32_t(text.size()) < kCharacters) {
            seed = seed * 1103515245u + 12345u;
            const int32_t length = 3 + int32_t((seed >> 16) % 7);
            for (int32_t i = 0; i < length; ++i)
                text.push_back(char('a' + (seed >> (i + 3)) % 26));
            text.push_back(' ');
        }
        text.resize(kCharacters);
        mText.mText = text.c_str();
        mText.mMaxLinesToDisplay = 0;
        mText.mFlags.mFlags = 1 | 8 | int32_t(RenderObject_Text::kFlagWrap);
        mText.mWrapWidth = 400.0f;
        mText.Relayout();
    }
};

TextBenchWorld& World() {
    static TextBenchWorld* spWorld = new TextBenchWorld();
    return *spWorld;
}

void Relayout_engine(benchmark::State& state) {
    RenderObject_Text& text = World().mText;
    for (auto _ : state) {
        text.mbDirty = true;
        text.Relayout();
        benchmark::DoNotOptimize(text.mBounds);
    }
    if (text.mQuadCharOffsets.GetSize() == 0)
        state.SkipWithError("no quads laid out");
}

// One pass: each character's width, its quad's 4 positions and coordinates and 6 indices.
void Relayout_anchor(benchmark::State& state) {
    RenderObject_Text& text = World().mText;
    const Font& font = *text.mhFont.Get();
    const uint8_t* characters = reinterpret_cast<const uint8_t*>(text.mText.data());
    for (auto _ : state) {
        if (!text.mGlyphPositions.Lock() || !text.mGlyphTexCoords.Lock() || !text.mGlyphIndices.Lock()) {
            state.SkipWithError("buffers do not lock");
            break;
        }
        float* positions = reinterpret_cast<float*>(text.mGlyphPositions.GetData());
        float* coordinates = reinterpret_cast<float*>(text.mGlyphTexCoords.GetData());
        uint16_t* indices = reinterpret_cast<uint16_t*>(text.mGlyphIndices.GetData());
        float x = 0.0f;
        for (int32_t i = 0; i < kCharacters; ++i) {
            const Font::GlyphInfo& glyph = font.GetGlyph(characters[i]);
            const float right = x + glyph.mWidth;
            const float quad[12] = {x, glyph.mHeight, 1, x, 0, 1, right, 0, 1, right, glyph.mHeight, 1};
            std::memcpy(positions + 12 * i, quad, sizeof(quad));
            const float uv[8] = {glyph.mGlyph.left,  glyph.mGlyph.top,    glyph.mGlyph.left,  glyph.mGlyph.bottom,
                                 glyph.mGlyph.right, glyph.mGlyph.bottom, glyph.mGlyph.right, glyph.mGlyph.top};
            std::memcpy(coordinates + 8 * i, uv, sizeof(uv));
            const uint16_t base = uint16_t(4 * i);
            const uint16_t six[6] = {
                base, uint16_t(base + 1), uint16_t(base + 2), uint16_t(base + 2), uint16_t(base + 3), base};
            std::memcpy(indices + 6 * i, six, sizeof(six));
            x = right;
        }
        text.mGlyphIndices.Unlock();
        text.mGlyphPositions.Unlock();
        text.mGlyphTexCoords.Unlock();
        benchmark::DoNotOptimize(x);
    }
}

// An unchanged text's frame: the layout check finds nothing to do.
void PrintUnchangedFrameCost() {
    RenderObject_Text& text = World().mText;
    text.Relayout();
    constexpr int32_t kFrames = 1000000;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kFrames; ++i) {
        text.PrepareToRender();
        benchmark::ClobberMemory();
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kFrames;
    std::printf("unchanged 10k-character text: %.1f ns per frame (%.6f%% of 16.7 ms)\n", ns, ns / 16.7e6 * 100.0);
}

} // namespace

BENCHMARK(Relayout_engine)->Name("Relayout10k/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(Relayout_anchor)->Name("Relayout10k/anchor")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets() = {{"Relayout10k", "<= 2"}};
    const int result = RunEngineVsAnchor(argc, argv);
    PrintUnchangedFrameCost();
    return result;
}
