// What one frame of the demo asks of GL, on the host's Mesa context at the game's default view size
// (1024 x 768), as qvgame runs it: the shell over the demo pack, a virtual clock, no frame sink (so
// no read-back). At start the demo plays on to its scene (splash pictures passed, the scene with its
// caption up), then a few frames are traced through the counting GL layer and the last printed pass
// by pass: the target, its clears, draws, pixels written (each draw again into a scratch target with
// depth, stencil and blending off), state calls, uniform and buffer or texture uploads, read-backs,
// and the CPU time of the pass's clears and draws run to their end one by one (all threads; the
// least over the traced frames).
// (a) Frame: a whole display-link frame, finished on the GPU side (glFinish), CPU time of every
//     thread of the process in the counter cpu_ms. Anchor: a bare frame on the same view that
//     clears the target and writes every pixel once with a textured quad, then finishes: the least
//     any frame of this size costs. No target: the printed figures are the record.
// Options after the benchmark's own: --trace-only prints the table and stops.
#include "DemoPackEngine.h"
#include "EngineVsAnchor.h"

#include "core/AbsoluteClock.h"
#include "platform/host/HostScreen.h"
#include "platform/ios/EAGLView.h"
#include "platform/ios/FramebufferTable.h"
#include "platform/ios/PlatformShell.h"
#include "platform/ios/iPhone_GameAppDelegate.h"
#include "render/GlApi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kViewWidth = 1024;
constexpr int32_t kViewHeight = 768;
// Frames played before the traced ones: the splash pictures and the scene's opening, up to the
// scene with its caption.
constexpr int kLeadFrames = 240;
constexpr int kTracedFrames = 5;

class BenchDisplayTimer final : public DisplayTimer {
public:
    void Start() override {}
    void Stop() override {}
    void SetInterval(double) override {}
    double GetInterval() const override { return 1.0 / 60.0; }
};

struct FrameWorld {
    std::unique_ptr<EAGLView> mpView;
    std::unique_ptr<EAGLShellView> mpShellView;
    BenchDisplayTimer mTimer;
    std::unique_ptr<iPhone_GameAppDelegate> mpDelegate;
    bool mbStarted = false;
};

void Tick(FrameWorld& world) {
    AdvanceDemoBenchClock();
    world.mpDelegate->DisplayTick();
}

FrameWorld& GetFrameWorld() {
    static FrameWorld sWorld;
    static bool sbTried = false;
    if (sbTried)
        return sWorld;
    sbTried = true;
    PrepareDemoPackEngine();
    SetHostMainScreen(kViewWidth, kViewHeight, 1.0f);
    sWorld.mpView = EAGLView::InitWithFrame(kViewWidth, kViewHeight);
    if (!sWorld.mpView)
        return sWorld;
    sWorld.mpShellView = std::make_unique<EAGLShellView>(*sWorld.mpView);
    sWorld.mpDelegate = std::make_unique<iPhone_GameAppDelegate>(sWorld.mTimer, sWorld.mpShellView.get());
    sWorld.mpDelegate->ApplicationDidFinishLaunching();
    sWorld.mpDelegate->ApplicationDidBecomeActive();
    if (!sWorld.mpDelegate->WasLastStartSuccessful())
        return sWorld;
    for (int i = 0; i < kLeadFrames; ++i)
        Tick(sWorld);
    GL::Finish();
    sWorld.mbStarted = true;
    return sWorld;
}

void EndFrameWorld() {
    FrameWorld& world = GetFrameWorld();
    if (world.mpDelegate)
        world.mpDelegate->ApplicationWillTerminate();
    world.mpDelegate.reset();
    world.mpShellView.reset();
    world.mpView.reset();
    AbsoluteClock::SetTickSource(nullptr);
}

double ProcessCpuSeconds() {
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// ---- The trace: the counting layer's totals cut into passes ----

const char* const kEntryNames[eGlEntryCount] = {
#define QV_GL_ENTRY(ret, name, params, args) #name,
#include "render/GlEntries.h"
#undef QV_GL_ENTRY
};

enum CallKind { eKindState, eKindUniform, eKindUpload, eKindReadback, eKindOther };

CallKind KindOf(int entry) {
    const char* name = kEntryNames[entry];
    static const char* const kUploads[] = {"BufferData",    "BufferSubData",        "TexImage2D",
                                           "TexSubImage2D", "CompressedTexImage2D", "MapBufferOES"};
    for (const char* upload : kUploads)
        if (!std::strcmp(name, upload))
            return eKindUpload;
    if (!std::strcmp(name, "ReadPixels"))
        return eKindReadback;
    if (!std::strncmp(name, "Uniform", 7))
        return eKindUniform;
    static const char* const kOther[] = {"Get",    "Is",    "Gen",    "Delete",  "Create", "Check",  "Clear", "Draw",
                                         "Finish", "Flush", "Shader", "Compile", "Link",   "Attach", "Detach"};
    for (const char* prefix : kOther)
        if (!std::strncmp(name, prefix, std::strlen(prefix)))
            return eKindOther;
    return eKindState;
}

struct Pass {
    uint32_t mFramebuffer = 0;
    std::string mClears;
    int32_t mDraws = 0;
    uint64_t mPixels = 0;
    uint32_t mCounts[eKindOther + 1] = {};
    double mCpuSeconds = 0.0;
};

// One draw of the traced frame: its pass, program, pixels written and CPU time.
struct DrawRecord {
    size_t mPass = 0;
    uint32_t mProgram = 0;
    int32_t mVertices = 0;
    uint64_t mPixels = 0;
    double mCpuSeconds = 0.0;
    // The fixed-function stages that decide how many fragments the program runs for.
    bool mbCull = false;
    bool mbDepthTest = false;
    bool mbBlend = false;
};

struct Trace {
    std::vector<Pass> mPasses;
    std::vector<DrawRecord> mDraws;
    uint32_t mBase[eGlEntryCount] = {};
    bool mbOn = false;
};

Trace gTrace;
GlTable gRealGl;

// The calls since the last cut go to the open pass.
void CutCounts() {
    if (gTrace.mPasses.empty())
        gTrace.mPasses.emplace_back();
    Pass& pass = gTrace.mPasses.back();
    for (int entry = 0; entry < eGlEntryCount; ++entry) {
        const uint32_t now = GetGlCallCount(GlEntry(entry));
        pass.mCounts[KindOf(entry)] += now - gTrace.mBase[entry];
        gTrace.mBase[entry] = now;
    }
}

uint32_t BoundFramebuffer() {
    GLint bound = 0;
    gRealGl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    return uint32_t(bound);
}

void OpenPass(uint32_t framebuffer) {
    CutCounts();
    Pass& last = gTrace.mPasses.back();
    if (last.mDraws == 0 && last.mClears.empty()) {
        last.mFramebuffer = framebuffer;
        return;
    }
    Pass pass;
    pass.mFramebuffer = framebuffer;
    gTrace.mPasses.push_back(pass);
}

// Pixels a draw writes: the same draw again into a scratch target of the view's size with depth,
// stencil and blending off, counted against a colour no shader here writes.
struct PixelCounter {
    uint32_t mFramebuffer = 0;
    uint32_t mColor = 0;
    std::vector<uint8_t> mPixels;
};

PixelCounter gCounter;

uint64_t CountScratchPixels() {
    gCounter.mPixels.resize(size_t(kViewWidth) * kViewHeight * 4);
    gRealGl.ReadPixels(0, 0, kViewWidth, kViewHeight, GL_RGBA, GL_UNSIGNED_BYTE, gCounter.mPixels.data());
    uint64_t written = 0;
    for (size_t i = 0; i < gCounter.mPixels.size(); i += 4)
        written += std::memcmp(&gCounter.mPixels[i], "\x01\x02\x03\x04", 4) != 0;
    return written;
}

template <typename Draw>
uint64_t CountDrawPixels(Draw draw) {
    if (gCounter.mFramebuffer == 0) {
        gRealGl.GenFramebuffers(1, &gCounter.mFramebuffer);
        gRealGl.GenRenderbuffers(1, &gCounter.mColor);
        GLint renderbuffer = 0;
        gRealGl.GetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
        gRealGl.BindRenderbuffer(GL_RENDERBUFFER, gCounter.mColor);
        gRealGl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, kViewWidth, kViewHeight);
        gRealGl.BindRenderbuffer(GL_RENDERBUFFER, GLuint(renderbuffer));
    }
    const uint32_t framebuffer = BoundFramebuffer();
    GLboolean mask[4] = {};
    GLfloat clear[4] = {};
    gRealGl.GetBooleanv(GL_COLOR_WRITEMASK, mask);
    gRealGl.GetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    const GLenum tests[] = {GL_DEPTH_TEST, GL_STENCIL_TEST, GL_BLEND};
    GLboolean enabled[3] = {};
    for (int i = 0; i < 3; ++i) {
        enabled[i] = gRealGl.IsEnabled(tests[i]);
        gRealGl.Disable(tests[i]);
    }
    gRealGl.BindFramebuffer(GL_FRAMEBUFFER, gCounter.mFramebuffer);
    gRealGl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, gCounter.mColor);
    gRealGl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gRealGl.ClearColor(1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 4 / 255.0f);
    gRealGl.Clear(GL_COLOR_BUFFER_BIT);
    draw();
    const uint64_t pixels = CountScratchPixels();
    gRealGl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gRealGl.ColorMask(mask[0], mask[1], mask[2], mask[3]);
    gRealGl.ClearColor(clear[0], clear[1], clear[2], clear[3]);
    for (int i = 0; i < 3; ++i)
        if (enabled[i])
            gRealGl.Enable(tests[i]);
    return pixels;
}

// Runs one call to its end on the rasteriser's threads and charges its CPU time to the open pass.
template <typename Call>
double Timed(Call call) {
    gRealGl.Finish();
    const double start = ProcessCpuSeconds();
    call();
    gRealGl.Finish();
    const double spent = ProcessCpuSeconds() - start;
    if (!gTrace.mPasses.empty())
        gTrace.mPasses.back().mCpuSeconds += spent;
    return spent;
}

void GL_APIENTRY TraceBindFramebuffer(GLenum target, GLuint framebuffer) {
    gRealGl.BindFramebuffer(target, framebuffer);
    if (gTrace.mbOn && (gTrace.mPasses.empty() || gTrace.mPasses.back().mFramebuffer != framebuffer))
        OpenPass(framebuffer);
}

uint64_t ClearedPixels() {
    if (!gRealGl.IsEnabled(GL_SCISSOR_TEST))
        return uint64_t(kViewWidth) * kViewHeight;
    GLint box[4] = {};
    gRealGl.GetIntegerv(GL_SCISSOR_BOX, box);
    return uint64_t(box[2]) * uint64_t(box[3]);
}

void GL_APIENTRY TraceClear(GLbitfield mask) {
    if (!gTrace.mbOn)
        return gRealGl.Clear(mask);
    const uint32_t framebuffer = BoundFramebuffer();
    OpenPass(framebuffer);
    Timed([&] { gRealGl.Clear(mask); });
    Pass& pass = gTrace.mPasses.back();
    pass.mClears += (mask & GL_COLOR_BUFFER_BIT) ? "C" : "";
    pass.mClears += (mask & GL_DEPTH_BUFFER_BIT) ? "D" : "";
    pass.mClears += (mask & GL_STENCIL_BUFFER_BIT) ? "S" : "";
    pass.mClears += "(" + std::to_string(ClearedPixels() / 1000) + "k)";
}

void NoteDraw(int32_t vertices, double cpuSeconds, uint64_t pixels) {
    Pass& pass = gTrace.mPasses.back();
    ++pass.mDraws;
    pass.mPixels += pixels;
    DrawRecord draw;
    draw.mPass = gTrace.mPasses.size() - 1;
    GLint program = 0;
    gRealGl.GetIntegerv(GL_CURRENT_PROGRAM, &program);
    draw.mProgram = uint32_t(program);
    draw.mVertices = vertices;
    draw.mPixels = pixels;
    draw.mCpuSeconds = cpuSeconds;
    draw.mbCull = gRealGl.IsEnabled(GL_CULL_FACE);
    draw.mbDepthTest = gRealGl.IsEnabled(GL_DEPTH_TEST);
    draw.mbBlend = gRealGl.IsEnabled(GL_BLEND);
    gTrace.mDraws.push_back(draw);
}

void GL_APIENTRY TraceDrawArrays(GLenum mode, GLint first, GLsizei count) {
    if (!gTrace.mbOn)
        return gRealGl.DrawArrays(mode, first, count);
    const double spent = Timed([&] { gRealGl.DrawArrays(mode, first, count); });
    NoteDraw(count, spent, CountDrawPixels([&] { gRealGl.DrawArrays(mode, first, count); }));
}

void GL_APIENTRY TraceDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    if (!gTrace.mbOn)
        return gRealGl.DrawElements(mode, count, type, indices);
    const double spent = Timed([&] { gRealGl.DrawElements(mode, count, type, indices); });
    NoteDraw(count, spent, CountDrawPixels([&] { gRealGl.DrawElements(mode, count, type, indices); }));
}

const char* TargetName(uint32_t framebuffer) {
    if (framebuffer == GetDefaultFramebuffer())
        return "back buffer";
    if (framebuffer == GetViewFramebuffer(eFramebufferMainView))
        return "view";
    if (framebuffer == GetViewFramebuffer(eFramebufferExternalView))
        return "external";
    return framebuffer == 0 ? "none" : "other";
}

void PrintTrace() {
    std::printf("\nOne demo frame at %d x %d (offscreen rendering %s):\n", kViewWidth, kViewHeight,
                IsOffscreenRenderMode() ? "on" : "off");
    std::printf("%-4s %-12s %-22s %6s %12s %7s %8s %7s %9s %8s\n", "pass", "target", "clears (pixels)", "draws",
                "px written", "state", "uniform", "upload", "readback", "cpu us");
    uint32_t totals[eKindOther + 1] = {};
    uint64_t pixels = 0;
    int32_t draws = 0;
    double cpu = 0.0;
    int index = 0;
    for (const Pass& pass : gTrace.mPasses) {
        if (pass.mDraws == 0 && pass.mClears.empty() && pass.mCounts[eKindUpload] == 0 &&
            pass.mCounts[eKindReadback] == 0)
            continue;
        std::printf("%-4d %-12s %-22s %6d %12llu %7u %8u %7u %9u %8.0f\n", index++, TargetName(pass.mFramebuffer),
                    pass.mClears.empty() ? "-" : pass.mClears.c_str(), int(pass.mDraws),
                    static_cast<unsigned long long>(pass.mPixels), pass.mCounts[eKindState], pass.mCounts[eKindUniform],
                    pass.mCounts[eKindUpload], pass.mCounts[eKindReadback], pass.mCpuSeconds * 1e6);
        cpu += pass.mCpuSeconds;
        for (int kind = 0; kind <= eKindOther; ++kind)
            totals[kind] += pass.mCounts[kind];
        pixels += pass.mPixels;
        draws += pass.mDraws;
    }
    std::printf("%-4s %-12s %-22s %6d %12llu %7u %8u %7u %9u %8.0f\n", "all", "", "", int(draws),
                static_cast<unsigned long long>(pixels), totals[eKindState], totals[eKindUniform], totals[eKindUpload],
                totals[eKindReadback], cpu * 1e6);
    // Draws by the order they ran, so a costly program stands out.
    std::printf("\n%-4s %-4s %8s %9s %12s %-6s %8s\n", "draw", "pass", "program", "vertices", "px written", "stages",
                "cpu us");
    for (size_t i = 0; i < gTrace.mDraws.size(); ++i) {
        const DrawRecord& draw = gTrace.mDraws[i];
        const char stages[4] = {draw.mbCull ? 'C' : '-', draw.mbDepthTest ? 'D' : '-', draw.mbBlend ? 'B' : '-', 0};
        std::printf("%-4zu %-4zu %8u %9d %12llu %-6s %8.0f\n", i, draw.mPass, draw.mProgram, int(draw.mVertices),
                    static_cast<unsigned long long>(draw.mPixels), stages, draw.mCpuSeconds * 1e6);
    }
}

// One frame through the tracing layer; its passes are left in gTrace.
void TraceOneFrame(FrameWorld& world) {
    gRealGl = gGlTable;
    gGlTable.BindFramebuffer = &TraceBindFramebuffer;
    gGlTable.Clear = &TraceClear;
    gGlTable.DrawArrays = &TraceDrawArrays;
    gGlTable.DrawElements = &TraceDrawElements;
    gTrace = Trace();
    for (int entry = 0; entry < eGlEntryCount; ++entry)
        gTrace.mBase[entry] = GetGlCallCount(GlEntry(entry));
    gTrace.mPasses.emplace_back();
    gTrace.mPasses.back().mFramebuffer = BoundFramebuffer();
    gTrace.mbOn = true;
    Tick(world);
    CutCounts();
    gTrace.mbOn = false;
    gGlTable = gRealGl;
    GL::Finish();
}

// The table of the last of a few traced frames; each pass's CPU time is its least over the frames
// (the machine's other work only ever adds), when every frame had the same passes.
void TraceFrames(FrameWorld& world, int frames) {
    std::vector<Pass> least;
    std::vector<DrawRecord> leastDraws;
    for (int i = 0; i < frames; ++i) {
        TraceOneFrame(world);
        if (i == 0 || least.size() != gTrace.mPasses.size() || leastDraws.size() != gTrace.mDraws.size()) {
            least = gTrace.mPasses;
            leastDraws = gTrace.mDraws;
            continue;
        }
        for (size_t pass = 0; pass < least.size(); ++pass)
            least[pass].mCpuSeconds = std::min(least[pass].mCpuSeconds, gTrace.mPasses[pass].mCpuSeconds);
        for (size_t draw = 0; draw < leastDraws.size(); ++draw)
            leastDraws[draw].mCpuSeconds = std::min(leastDraws[draw].mCpuSeconds, gTrace.mDraws[draw].mCpuSeconds);
    }
    if (least.size() == gTrace.mPasses.size())
        gTrace.mPasses = least;
    if (leastDraws.size() == gTrace.mDraws.size())
        gTrace.mDraws = leastDraws;
    PrintTrace();
}

// ---- Timing ----

bool Ready(benchmark::State& state) {
    if (GetFrameWorld().mbStarted)
        return true;
    state.SkipWithError("the shell did not start (no OpenGL ES context, or is the demo packed?)");
    return false;
}

void Frame_engine(benchmark::State& state) {
    if (!Ready(state))
        return;
    FrameWorld& world = GetFrameWorld();
    const double start = ProcessCpuSeconds();
    for (auto _ : state) {
        Tick(world);
        GL::Finish();
    }
    state.counters["cpu_ms"] = 1e3 * (ProcessCpuSeconds() - start) / double(state.iterations());
}

// A textured quad over the whole view, drawn with a program of its own.
struct AnchorQuad {
    GLuint mProgram = 0;
    GLuint mTexture = 0;
    GLuint mBuffer = 0;
};

GLuint CompileAnchorShader(GLenum kind, const char* source) {
    const GLuint shader = GL::CreateShader(kind);
    GL::ShaderSource(shader, 1, &source, nullptr);
    GL::CompileShader(shader);
    return shader;
}

const AnchorQuad& GetAnchorQuad() {
    static AnchorQuad sQuad = [] {
        AnchorQuad quad;
        quad.mProgram = GL::CreateProgram();
        GL::AttachShader(quad.mProgram, CompileAnchorShader(GL_VERTEX_SHADER, "attribute vec2 p; varying vec2 t;"
                                                                              "void main() { t = p * 0.5 + 0.5;"
                                                                              " gl_Position = vec4(p, 0.0, 1.0); }"));
        GL::AttachShader(quad.mProgram,
                         CompileAnchorShader(GL_FRAGMENT_SHADER, "precision mediump float; varying vec2 t;"
                                                                 " uniform sampler2D s;"
                                                                 " void main() { gl_FragColor = texture2D(s, t); }"));
        GL::BindAttribLocation(quad.mProgram, 0, "p");
        GL::LinkProgram(quad.mProgram);
        const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        GL::GenTextures(1, &quad.mTexture);
        GL::BindTexture(GL_TEXTURE_2D, quad.mTexture);
        GL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        GL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        GL::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        const float corners[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
        GL::GenBuffers(1, &quad.mBuffer);
        GL::BindBuffer(GL_ARRAY_BUFFER, quad.mBuffer);
        GL::BufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
        return quad;
    }();
    return sQuad;
}

void Frame_anchor(benchmark::State& state) {
    if (!Ready(state))
        return;
    const AnchorQuad& quad = GetAnchorQuad();
    const double start = ProcessCpuSeconds();
    for (auto _ : state) {
        GL::BindFramebuffer(GL_FRAMEBUFFER,
                            GetViewFramebuffer(eFramebufferMainView) ? GetViewFramebuffer(0) : GetDefaultFramebuffer());
        GL::Viewport(0, 0, kViewWidth, kViewHeight);
        GL::Disable(GL_DEPTH_TEST);
        GL::Disable(GL_BLEND);
        GL::Clear(GL_COLOR_BUFFER_BIT);
        GL::UseProgram(quad.mProgram);
        GL::BindTexture(GL_TEXTURE_2D, quad.mTexture);
        GL::BindBuffer(GL_ARRAY_BUFFER, quad.mBuffer);
        GL::EnableVertexAttribArray(0);
        GL::VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        GL::DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        GL::Finish();
    }
    state.counters["cpu_ms"] = 1e3 * (ProcessCpuSeconds() - start) / double(state.iterations());
}

} // namespace

BENCHMARK(Frame_engine)->Name("DemoFrame1024x768/engine")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Frame_anchor)->Name("DemoFrame1024x768/anchor")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    bool traceOnly = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--trace-only"))
            traceOnly = true;
        else
            args.push_back(argv[i]);
    }
    FrameWorld& world = GetFrameWorld();
    if (world.mbStarted)
        TraceFrames(world, kTracedFrames);
    int result = 0;
    if (!traceOnly) {
        EngineVsAnchorReporter::Targets()["DemoFrame1024x768"] = "none (the trace above is the record)";
        int count = int(args.size());
        result = RunEngineVsAnchor(count, args.data());
    }
    EndFrameWorld();
    return result;
}
