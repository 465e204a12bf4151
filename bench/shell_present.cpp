// The shell's present on the host's Mesa context (surfaceless ES 2): PresentRenderbuffers of a
// 1024 x 768 main view to a sink that only looks at the picture (the count, the frame buffer bound,
// the depth discarded, rows read top first), beside a bare glReadPixels of the same frame buffer.
// Profile (callgrind): Mesa's read-back is nearly all of both sides, the engine's depth discard and
// binds ~550 instructions of a present. The timed ratio follows the memory traffic of the 3 MB read
// and swings between 1.03 and 1.65 on the shared machine, so the instructions, counted under
// callgrind after the table (InstructionCount.h), judge this case.
#include "EngineVsAnchor.h"

#include "platform/host/HostFrameSink.h"
#include "platform/host/HostGLContext.h"
#include "platform/host/HostScreen.h"
#include "platform/ios/EAGLView.h"
#include "platform/ios/FramebufferTable.h"
#include "render/GlApi.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kPresentWidth = 1024;
constexpr int32_t kPresentHeight = 768;

// Reads one byte of each picture, so the read-back cannot be skipped.
class PresentProbe final : public HostFrameSink {
public:
    void OnPresent(const HostFrame& frame) override { mSum += frame.Row(1)[1]; }
    uint64_t mSum = 0;
};

// The main view, made once, laid out and filled with a colour; null (the reason in `state`) without
// a context.
EAGLView* PresentView(benchmark::State& state) {
    static std::unique_ptr<EAGLView> sView = [] {
        std::unique_ptr<EAGLView> view = EAGLView::InitWithFrame(kPresentWidth, kPresentHeight);
        if (!view || !view->LayoutSubviews())
            return std::unique_ptr<EAGLView>();
        return view;
    }();
    if (!sView) {
        state.SkipWithError("no main view (no OpenGL ES context or incomplete frame buffers)");
        return nullptr;
    }
    sView->BeginDisplayLinkFrame();
    const uint32_t shown = IsOffscreenRenderMode() ? GetViewFramebuffer(0) : GetDefaultFramebuffer();
    GL::BindFramebuffer(GL_FRAMEBUFFER, shown);
    GL::ClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    GL::Clear(GL_COLOR_BUFFER_BIT);
    GL::BindFramebuffer(GL_FRAMEBUFFER, 0);
    return sView.get();
}

void Present_engine(benchmark::State& state) {
    if (!PresentView(state))
        return;
    PresentProbe probe;
    AddHostScreenSink(0, &probe);
    for (auto _ : state)
        PresentRenderbuffers();
    RemoveHostScreenSink(0, &probe);
    benchmark::DoNotOptimize(probe.mSum);
}

void Present_anchor(benchmark::State& state) {
    if (!PresentView(state))
        return;
    const uint32_t shown = IsOffscreenRenderMode() ? GetViewFramebuffer(0) : GetDefaultFramebuffer();
    std::vector<uint8_t> pixels(size_t(kPresentWidth) * kPresentHeight * 4);
    uint64_t sum = 0;
    for (auto _ : state) {
        GL::BindFramebuffer(GL_FRAMEBUFFER, shown);
        GL::ReadPixels(0, 0, kPresentWidth, kPresentHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        sum += pixels[size_t(kPresentWidth) * 4 + 1];
    }
    GL::BindFramebuffer(GL_FRAMEBUFFER, 0);
    benchmark::DoNotOptimize(sum);
}

} // namespace

BENCHMARK(Present_engine)->Name("PresentRenderbuffers1024x768/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(Present_anchor)->Name("PresentRenderbuffers1024x768/anchor")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets() = {
        {"PresentRenderbuffers1024x768", "instructions <= 1.1 (callgrind; wall time not judged)"}};
    return RunEngineVsAnchor(argc, argv);
}
