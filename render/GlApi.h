#pragma once
// Every GL call of the engine goes through GL::<Name>: the entry points are loaded at run time (the
// platform view hands over its loader), each call is counted, and a null backend stands in where no
// context exists (CPU tests, fuzzing, benchmarks). Main thread only, like GL itself.
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// OpenGL ES 1.1 enumerations the fixed-function path and the render device use.
#ifndef GL_ALPHA_TEST
#define GL_ALPHA_TEST 0x0BC0
#endif
#ifndef GL_LIGHTING
#define GL_LIGHTING 0x0B50
#endif
#ifndef GL_LIGHT0
#define GL_LIGHT0 0x4000
#endif
#ifndef GL_MAX_LIGHTS
#define GL_MAX_LIGHTS 0x0D31
#endif
#ifndef GL_RESCALE_NORMAL
#define GL_RESCALE_NORMAL 0x803A
#endif
#ifndef GL_LIGHT_MODEL_TWO_SIDE
#define GL_LIGHT_MODEL_TWO_SIDE 0x0B52
#endif
#ifndef GL_LIGHT_MODEL_AMBIENT
#define GL_LIGHT_MODEL_AMBIENT 0x0B53
#endif
#ifndef GL_AMBIENT
#define GL_AMBIENT 0x1200
#define GL_DIFFUSE 0x1201
#define GL_SPECULAR 0x1202
#define GL_POSITION 0x1203
#define GL_SPOT_DIRECTION 0x1204
#define GL_SPOT_EXPONENT 0x1205
#define GL_SPOT_CUTOFF 0x1206
#define GL_EMISSION 0x1600
#define GL_SHININESS 0x1601
#define GL_AMBIENT_AND_DIFFUSE 0x1602
#endif
#ifndef GL_ALPHA_TEST_FUNC
#define GL_ALPHA_TEST_FUNC 0x0BC1
#define GL_ALPHA_TEST_REF 0x0BC2
#endif

enum GlEntry : uint16_t {
#define QV_GL_ENTRY(ret, name, params, args) eGl_##name,
#include "render/GlEntries.h"
#undef QV_GL_ENTRY
    eGlEntryCount
};

struct GlTable {
#define QV_GL_ENTRY(ret, name, params, args) ret(GL_APIENTRY* name) params;
#include "render/GlEntries.h"
#undef QV_GL_ENTRY
};

extern GlTable gGlTable;
extern uint32_t gGlCallCounts[eGlEntryCount];

namespace GL {
#define QV_GL_ENTRY(ret, name, params, args)                                                                           \
    inline ret name params {                                                                                           \
        ++gGlCallCounts[eGl_##name];                                                                                   \
        return gGlTable.name args;                                                                                     \
    }
#include "render/GlEntries.h"
#undef QV_GL_ENTRY
} // namespace GL

// A GL entry point by name ("glViewport"); null when the platform has none.
using GlProcGetter = void* (*)(const char* name);

// Loads the entry points of the current context (API 2 or 1; on 1 the frame-buffer and blend
// entries come from their OES forms). Entries the platform lacks fall back to the null backend's.
// False when a core entry is missing.
bool LoadGlApi(GlProcGetter getProc, int32_t apiVersion);
// The null backend: no context, fresh names, writable mapped buffers, successful compiles and links.
void UseNullGlApi();
bool IsNullGlApi();
// The API version given to LoadGlApi; 0 on the null backend.
int32_t GetGlApiVersion();

// Whether the context lists the extension (GL_EXTENSIONS, read once per load).
bool HasGlExtension(const char* name);

uint32_t GetGlCallCount(GlEntry entry);
uint64_t GetGlTotalCallCount();
void ResetGlCallCounts();

// After each of the next `times` calls of `entry`, the first GL::GetError answers `error` (the real
// error state is read and dropped). Loading a backend or ClearGlErrorInjection ends it.
void InjectGlError(GlEntry entry, GLenum error, int32_t times);
void ClearGlErrorInjection();

// Tests and fuzzers: while recording is on, the null backend keeps a copy of the pixel data of every
// texture upload (TexImage2D, TexSubImage2D, CompressedTexImage2D), taken at the call, so a read
// past the caller's buffer traps under the sanitizers and the bytes can be compared. Off by default
// (nothing is kept); turning it off drops the record.
struct NullGlUpload {
    std::vector<uint8_t> mData;
    size_t mBytes;
};
void RecordNullGlUploadsForTests(bool on);
const std::vector<NullGlUpload>& GetNullGlUploads();
void ClearNullGlUploads();
