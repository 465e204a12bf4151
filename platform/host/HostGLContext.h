#pragma once
// The host's OpenGL ES context: one per process, configless, on Mesa's surfaceless EGL platform (no
// display, no window, no surface), made current with no surface. API 2, else 1; 1 when forced before
// the context is made. Making it current loads render/GlApi.h's table with its entry points. The
// context lives until the process ends. Main thread only.
#include <cstdint>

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
