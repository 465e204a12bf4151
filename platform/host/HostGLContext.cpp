#include "platform/host/HostGLContext.h"

#include "platform/host/HostFrameSink.h"
#include "platform/host/HostScreen.h"
#include "render/GlApi.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <vector>

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif
#ifndef EGL_NO_CONFIG_KHR
#define EGL_NO_CONFIG_KHR ((EGLConfig)0)
#endif

namespace {

// mVersion stays 0 until the process context exists. A forced version of 0 means 2 with 1 as the
// fallback.
struct HostGLContextState {
    bool mbTried = false;
    int32_t mForcedVersion = 0;
    int32_t mVersion = 0;
    EGLDisplay mDisplay = EGL_NO_DISPLAY;
    EGLContext mContext = EGL_NO_CONTEXT;
    char mError[160] = "";
};

HostGLContextState gState;

// The EAGL stand-ins' process-wide state: the live layers (searched by present), the refused APIs,
// the injected GL facts and the make-current count.
struct HostEAGLState {
    // Not owned: a layer adds itself when constructed and removes itself when destroyed, so no
    // entry outlives its layer.
    std::vector<HostEAGLLayer*> mLayers;
    uint32_t mRefusedApis = 0;
    const HostGLFacts* mpFacts = nullptr;
    // Counts attempts, so a switch that EGL refuses is included.
    int32_t mMakeCurrentCount = 0;
    // The stand-in context current now, null for none or the process context. Every make-current in
    // the process goes through this file, so the record is trusted rather than asking EGL each time.
    HostEAGLContext* mpCurrent = nullptr;
};

HostEAGLState gEAGL;

// eglGetError reports the latest EGL call and clears its error, so this must run before another
// EGL call. The constant false lets a caller fail in one return statement.
bool Fail(const char* what) {
    std::snprintf(gState.mError, sizeof(gState.mError), "%s (EGL error 0x%04x)", what, unsigned(eglGetError()));
    return false;
}

EGLContext CreateContext(EGLDisplay display, int32_t version) {
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, version, EGL_NONE};
    // No share context is passed, so object names are private to each context and two contexts can
    // both have a render buffer 1. Layers are therefore matched by context as well as by name.
    return eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
}

// The process's one surfaceless display, initialised with OpenGL ES bound on the first use; shared
// by the process context and every EAGL stand-in context.
EGLDisplay GetHostDisplay() {
    if (gState.mDisplay != EGL_NO_DISPLAY)
        return gState.mDisplay;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        Fail("EGL has no eglGetPlatformDisplayEXT");
        return EGL_NO_DISPLAY;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        Fail("no surfaceless EGL display");
        return EGL_NO_DISPLAY;
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        Fail("the surfaceless EGL display does not initialise");
        return EGL_NO_DISPLAY;
    }
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        Fail("EGL has no OpenGL ES");
        // Terminating comes after Fail, which would otherwise report the result of eglTerminate
        // instead of the failed bind.
        eglTerminate(display);
        return EGL_NO_DISPLAY;
    }
    // Stored only once every step has succeeded, so after a failure the next call starts over, and
    // a stored display is ready for making contexts.
    gState.mDisplay = display;
    return display;
}

bool CreateHostContext() {
    EGLDisplay display = GetHostDisplay();
    if (display == EGL_NO_DISPLAY)
        return false;
    // Forced 1 tries only 1 and forced 2 tries only 2; with nothing forced, 2 is tried first and 1
    // follows if that fails.
    int32_t version = gState.mForcedVersion == 1 ? 1 : 2;
    EGLContext context = CreateContext(display, version);
    if (context == EGL_NO_CONTEXT && gState.mForcedVersion == 0) {
        version = 1;
        context = CreateContext(display, version);
    }
    if (context == EGL_NO_CONTEXT)
        return Fail("no configless OpenGL ES context");
    gState.mContext = context;
    gState.mVersion = version;
    return true;
}

} // namespace

void ForceHostGLApiVersion(int32_t version) {
    // Ignored after the first attempt, even one that failed, since that attempt is not repeated.
    if (!gState.mbTried)
        gState.mForcedVersion = version == 1 || version == 2 ? version : 0;
}

bool MakeHostGLContextCurrent() {
    if (!gState.mbTried) {
        // Set before the attempt, so a failure counts as the one try.
        gState.mbTried = true;
        CreateHostContext();
    }
    if (gState.mContext == EGL_NO_CONTEXT)
        return false;
    if (!eglMakeCurrent(gState.mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, gState.mContext))
        return Fail("the OpenGL ES context cannot be made current without a surface");
    gEAGL.mpCurrent = nullptr;
    // The table is loaded again only after something else (the null backend) replaced it.
    if (GetGlApiVersion() != gState.mVersion && !LoadGlApi(&GetHostGLProcAddress, gState.mVersion))
        return Fail("the OpenGL ES context lacks core entry points");
    return true;
}

bool HasHostGLContext() { return gState.mContext != EGL_NO_CONTEXT; }

int32_t GetHostGLApiVersion() { return gState.mVersion; }

void* GetHostGLProcAddress(const char* name) {
    return name ? reinterpret_cast<void*>(eglGetProcAddress(name)) : nullptr;
}

const char* GetHostGLError() { return gState.mError; }

HostEAGLLayer::HostEAGLLayer(int32_t screen, int32_t width, int32_t height)
    : mScreen(screen), mWidth(width), mHeight(height) {
    gEAGL.mLayers.push_back(this);
}

HostEAGLLayer::~HostEAGLLayer() {
    gEAGL.mLayers.erase(std::remove(gEAGL.mLayers.begin(), gEAGL.mLayers.end(), this), gEAGL.mLayers.end());
}

std::shared_ptr<HostEAGLContext> HostEAGLContext::Create(int32_t api) {
    if (api != 1 && api != 2)
        return nullptr;
    // The mask holds bit 1 << api: 4 refuses API 2, and 6 refuses both. The check above keeps the
    // shift to 1 or 2.
    if ((gEAGL.mRefusedApis & (1u << api)) != 0) {
        std::snprintf(gState.mError, sizeof(gState.mError), "OpenGL ES API %d refused", int(api));
        return nullptr;
    }
    EGLDisplay display = GetHostDisplay();
    if (display == EGL_NO_DISPLAY)
        return nullptr;
    EGLContext context = CreateContext(display, api);
    if (context == EGL_NO_CONTEXT) {
        Fail(api == 2 ? "no configless OpenGL ES 2.0 context" : "no configless OpenGL ES-CM 1.1 context");
        return nullptr;
    }
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<HostEAGLContext>(new HostEAGLContext(api, context));
}

// The context is released first if it is current, because EGL puts off destroying a current
// context and the record would point at a dead object. Layers are detached too: a later context
// could get the same address and reuse the same render buffer name, and would then be taken for
// the old owner.
HostEAGLContext::~HostEAGLContext() {
    if (GetCurrentContext() == this)
        SetCurrentContext(nullptr);
    for (HostEAGLLayer* layer : gEAGL.mLayers) {
        if (layer->mpContext == this) {
            layer->mpContext = nullptr;
            layer->mRenderbuffer = 0;
        }
    }
    eglDestroyContext(gState.mDisplay, static_cast<EGLContext>(mpEglContext));
}

bool HostEAGLContext::SetCurrentContext(HostEAGLContext* context) {
    // Null does not take this shortcut, because a null record can also mean that the process
    // context is current and still has to be released.
    if (context && GetCurrentContext() == context)
        return true;
    // Without a display no context was ever made, so asking for none already holds and asking for
    // one fails.
    if (gState.mDisplay == EGL_NO_DISPLAY) {
        gEAGL.mpCurrent = nullptr;
        return context == nullptr;
    }
    ++gEAGL.mMakeCurrentCount;
    EGLContext egl = context ? static_cast<EGLContext>(context->mpEglContext) : EGL_NO_CONTEXT;
    if (!eglMakeCurrent(gState.mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, egl))
        return Fail("the OpenGL ES context cannot be made current without a surface");
    // Recorded only after EGL accepts the switch, so a refused one leaves the previous record in
    // place.
    gEAGL.mpCurrent = context;
    // The table serves the whole process, so going from an ES 2 context to an ES 1.1 one loads it
    // again. Releasing the context leaves the table as it is.
    if (context && GetGlApiVersion() != context->mApi && !LoadGlApi(&GetHostGLProcAddress, context->mApi))
        return Fail("the OpenGL ES context lacks core entry points");
    return true;
}

HostEAGLContext* HostEAGLContext::GetCurrentContext() {
    assert(IsCurrentRecordTrue());
    return gEAGL.mpCurrent;
}

bool HostEAGLContext::IsCurrentRecordTrue() {
    const EGLContext current = eglGetCurrentContext();
    if (gEAGL.mpCurrent)
        return current == static_cast<EGLContext>(gEAGL.mpCurrent->mpEglContext);
    // A null record fits two states: nothing current, or the process context current.
    return current == EGL_NO_CONTEXT || current == gState.mContext;
}

int32_t HostEAGLContext::GetMakeCurrentCount() { return gEAGL.mMakeCurrentCount; }

bool HostEAGLContext::RenderbufferStorageFromDrawable(HostEAGLLayer& layer) {
    // GL calls act on whichever context is current, so from another one this would give storage to
    // that context's render buffer.
    if (GetCurrentContext() != this)
        return false;
    GLint bound = 0;
    GL::GetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    if (bound == 0)
        return false;
    // Adding 0.5 before the cast rounds to the nearest pixel: 375 points at scale 1.5 make 562.5,
    // which becomes 563. Negative results are raised to 0 below.
    const GLsizei width = GLsizei(float(layer.mWidth) * layer.mContentsScale + 0.5f);
    const GLsizei height = GLsizei(float(layer.mHeight) * layer.mContentsScale + 0.5f);
    GL::RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, std::max<GLsizei>(width, 0), std::max<GLsizei>(height, 0));
    // A render buffer is the drawable of one layer at a time.
    for (HostEAGLLayer* other : gEAGL.mLayers) {
        if (other->mpContext == this && other->mRenderbuffer == uint32_t(bound)) {
            other->mpContext = nullptr;
            other->mRenderbuffer = 0;
        }
    }
    // Set after the loop, which also clears this very layer when it already held the render
    // buffer.
    layer.mpContext = this;
    layer.mRenderbuffer = uint32_t(bound);
    return true;
}

bool HostEAGLContext::PresentRenderbuffer() {
    if (GetCurrentContext() != this)
        return false;
    GLint bound = 0;
    GL::GetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    HostEAGLLayer* layer = nullptr;
    for (HostEAGLLayer* candidate : gEAGL.mLayers) {
        // A layer without a drawable holds the name 0, so an unbound render buffer must not count
        // as a match.
        if (bound != 0 && candidate->mpContext == this && candidate->mRenderbuffer == uint32_t(bound))
            layer = candidate;
    }
    if (!layer)
        return false;
    // Counted before looking for sinks, so numbers follow presents and not deliveries: a sink
    // added after three presents sees frame 4 first.
    ++layer->mPresents;
    if (!HasHostScreenSinks(layer->mScreen))
        return true;
    GLint width = 0;
    GLint height = 0;
    // The size comes from the storage itself, since the layer's content scale may have changed
    // after the storage was made.
    GL::GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    GL::GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    if (width <= 0 || height <= 0)
        return true;
    // The sinks get the read-back as GL leaves it, bottom row first.
    const size_t row = size_t(width) * 4;
    mReadback.resize(row * size_t(height));
    // Rows of 4-byte pixels are multiples of 4, so this alignment adds no padding and matches
    // `row`. With 8, a row 3 pixels wide would take 16 bytes instead of 12.
    GL::PixelStorei(GL_PACK_ALIGNMENT, 4);
    GL::ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, mReadback.data());
    HostFrame frame;
    frame.mScreen = layer->mScreen;
    frame.mWidth = width;
    frame.mHeight = height;
    frame.mNumber = layer->mPresents;
    frame.SetBottomUpRows(mReadback.data(), row);
    DeliverHostScreenFrame(frame);
    return true;
}

void SetHostGLRefusedApisForTests(uint32_t mask) { gEAGL.mRefusedApis = mask; }

// The pointer is kept, not the contents, so the facts must stay alive until they are replaced or
// set to null.
void SetHostGLFacts(const HostGLFacts* facts) { gEAGL.mpFacts = facts; }

// Without injected facts this needs a current context and a loaded GL table.
int32_t HostGetMaxTextureSize() {
    if (gEAGL.mpFacts)
        return gEAGL.mpFacts->mMaxTextureSize;
    GLint size = 0;
    GL::GetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

// Missing names become "", so callers can compare the result without a null check.
const char* HostGetRenderer() {
    if (gEAGL.mpFacts)
        return gEAGL.mpFacts->mpRenderer ? gEAGL.mpFacts->mpRenderer : "";
    const GLubyte* renderer = GL::GetString(GL_RENDERER);
    return renderer ? reinterpret_cast<const char*>(renderer) : "";
}
