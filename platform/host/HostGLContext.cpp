#include "platform/host/HostGLContext.h"

#include "render/GlApi.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif
#ifndef EGL_NO_CONFIG_KHR
#define EGL_NO_CONFIG_KHR ((EGLConfig)0)
#endif

namespace {

struct HostGLContextState {
    bool mbTried = false;
    int32_t mForcedVersion = 0;
    int32_t mVersion = 0;
    EGLDisplay mDisplay = EGL_NO_DISPLAY;
    EGLContext mContext = EGL_NO_CONTEXT;
    char mError[160] = "";
};

HostGLContextState gState;

bool Fail(const char* what) {
    std::snprintf(gState.mError, sizeof(gState.mError), "%s (EGL error 0x%04x)", what, unsigned(eglGetError()));
    return false;
}

EGLContext CreateContext(EGLDisplay display, int32_t version) {
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, version, EGL_NONE};
    return eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
}

bool CreateHostContext() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay)
        return Fail("EGL has no eglGetPlatformDisplayEXT");
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
        return Fail("no surfaceless EGL display");
    EGLint major = 0;
    EGLint minor = 0;
    if (!eglInitialize(display, &major, &minor))
        return Fail("the surfaceless EGL display does not initialise");
    gState.mDisplay = display;
    if (!eglBindAPI(EGL_OPENGL_ES_API))
        return Fail("EGL has no OpenGL ES");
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
    if (!gState.mbTried)
        gState.mForcedVersion = version == 1 || version == 2 ? version : 0;
}

bool MakeHostGLContextCurrent() {
    if (!gState.mbTried) {
        gState.mbTried = true;
        CreateHostContext();
    }
    if (gState.mContext == EGL_NO_CONTEXT)
        return false;
    if (!eglMakeCurrent(gState.mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, gState.mContext))
        return Fail("the OpenGL ES context cannot be made current without a surface");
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
