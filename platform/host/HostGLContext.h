#pragma once
// The host's OpenGL ES context: one per process, configless, on Mesa's surfaceless EGL platform (no
// display, no window, no surface), made current with no surface. API 2, else 1; 1 when forced before
// the context is made. Making it current loads render/GlApi.h's table with its entry points. The
// context lives until the process ends. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

// Asks for API `version` (1 or 2) when the context is made; anything else asks for 2 with 1 as the
// fallback. No effect once the context exists.
void ForceHostGLApiVersion(int32_t version);

// Makes the context on the first call, then makes it current and loads the GL table (again only when
// another backend replaced it since).
// False (the reason in GetHostGLError) when no context can be made or made current; a failed first
// try is not retried.
bool MakeHostGLContextCurrent();
bool HasHostGLContext();
// 2 for OpenGL ES 2.0, 1 for OpenGL ES-CM 1.1, 0 without a context.
int32_t GetHostGLApiVersion();
// A GL or EGL entry point by name (eglGetProcAddress); null when the library has none.
void* GetHostGLProcAddress(const char* name);
// Why the context could not be made ("" while none failed).
const char* GetHostGLError();

// ---- The EAGL stand-ins the GL view (platform/ios/EAGLView.h) is written against ----

// The CAEAGLLayer stand-in: a size in points, a content scale and the host screen it shows on. Its
// drawable is the render buffer a context last gave its storage; presents of that render buffer
// reach the screen's sinks (platform/host/HostScreen.h). Lives while the view that owns it lives.
class HostEAGLLayer final {
public:
    HostEAGLLayer(int32_t screen, int32_t width, int32_t height);
    ~HostEAGLLayer();
    HostEAGLLayer(const HostEAGLLayer&) = delete;
    HostEAGLLayer& operator=(const HostEAGLLayer&) = delete;

    int32_t GetScreen() const { return mScreen; }
    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    float GetContentsScale() const { return mContentsScale; }
    void SetContentsScale(float scale) { mContentsScale = scale; }
    // The drawable's properties: opaque, no retained backing, colour format RGBA8.
    void SetOpaque(bool opaque) { mbOpaque = opaque; }
    bool IsOpaque() const { return mbOpaque; }
    // Presents of this layer so far (numbers the frames its screen's sinks see, from 1).
    int32_t GetPresentCount() const { return mPresents; }

private:
    friend class HostEAGLContext;
    int32_t mScreen;
    int32_t mWidth;
    int32_t mHeight;
    float mContentsScale = 1.0f;
    bool mbOpaque = false;
    const class HostEAGLContext* mpContext = nullptr; // the context whose render buffer is the drawable
    uint32_t mRenderbuffer = 0;
    int32_t mPresents = 0;
};

// The EAGLContext stand-in: its own configless OpenGL ES context on the process's one surfaceless
// display (the one the process context above uses). API 2 is OpenGL ES 2.0, API 1 OpenGL ES-CM 1.1.
// Shared by its holders; the last one destroys the EGL context and every GL object in it.
class HostEAGLContext final {
public:
    // initWithAPI: null when the API is refused (SetHostGLRefusedApisForTests) or EGL cannot make it.
    static std::shared_ptr<HostEAGLContext> Create(int32_t api);
    ~HostEAGLContext();
    HostEAGLContext(const HostEAGLContext&) = delete;
    HostEAGLContext& operator=(const HostEAGLContext&) = delete;

    // setCurrentContext: null leaves no context current. A context that is current already is not
    // made current again. Loads render/GlApi.h's table for the context's API when it differs.
    static bool SetCurrentContext(HostEAGLContext* context);
    // The current context, null when none (or only the process context) is current. Read from the
    // stand-in's own record of its make-current calls (EGL is not asked).
    static HostEAGLContext* GetCurrentContext();
    // The record above agrees with EGL's current context (checks and debug assertions).
    static bool IsCurrentRecordTrue();
    // eglMakeCurrent calls made by SetCurrentContext so far.
    static int32_t GetMakeCurrentCount();

    int32_t GetAPI() const { return mApi; }
    // renderbufferStorage:fromDrawable: the bound render buffer gets GL_RGBA8_OES storage of the
    // layer's points times its content scale and becomes the layer's drawable. Needs this context
    // current.
    bool RenderbufferStorageFromDrawable(HostEAGLLayer& layer);
    // presentRenderbuffer: the bound render buffer, when it is a layer's drawable of this context,
    // is presented on the layer's screen: the bound frame buffer is read back (bottom row first, into
    // a buffer kept from present to present) for the screen's sinks, only when it has any. False for
    // any other render buffer.
    bool PresentRenderbuffer();

private:
    HostEAGLContext(int32_t api, void* context) : mApi(api), mpEglContext(context) {}

    int32_t mApi;
    void* mpEglContext;
    std::vector<uint8_t> mReadback;
};

// Tests: context APIs refused from now on (bit 1 << api); 0 refuses none.
void SetHostGLRefusedApisForTests(uint32_t mask);

// The GL facts the view's off-screen decision reads; tests inject them (null: the context's own).
struct HostGLFacts {
    int32_t mMaxTextureSize = 0;
    const char* mpRenderer = "";
};
void SetHostGLFacts(const HostGLFacts* facts);
// GL_MAX_TEXTURE_SIZE and GL_RENDERER of the current context, or the injected facts.
int32_t HostGetMaxTextureSize();
const char* HostGetRenderer();
