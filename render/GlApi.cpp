/*
 * Fills the function table behind the GL:: calls, either from a platform's loader or from a null
 * backend that needs no context. The null backend is a set of do-nothing stubs generated from the
 * entry list, with hand-written versions laid over those whose results callers depend on, such as
 * names, buffers and status queries. LoadGlApi takes each slot from the loader or, failing that,
 * from the null table, so no slot stays empty. Error injection swaps the GetError slot of the same
 * table, which is why both ways of filling it end an injection first.
 */
#include "render/GlApi.h"

#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_map>

namespace {

// --- The null backend ---

template <class... Args>
void NullIgnore(Args&&...) {}

// Value-initialises the result, so a stub answers 0, null or GL_FALSE; for a void entry the return
// expression is itself void.
template <class R>
R NullResult() {
    if constexpr (!std::is_void_v<R>)
        return R{};
}

// The args of an entry are a parenthesised list, so "NullIgnore args" is a complete call that uses
// up the parameters.
#define QV_GL_ENTRY(ret, name, params, args)                                                                           \
    ret GL_APIENTRY NullGeneric_##name params {                                                                        \
        NullIgnore args;                                                                                               \
        return NullResult<ret>();                                                                                      \
    }
#include "render/GlEntries.h"
#undef QV_GL_ENTRY

// State shared by the null entry points. Names start at 1 because GL keeps 0 for "no object", and
// one counter serves buffers, textures, shaders and programs alike, so a deleted name does not
// come back.
struct NullGlState {
    GLuint mNextName = 1;
    GLint mNextLocation = 0;
    GLuint mArrayBuffer = 0;
    GLuint mElementBuffer = 0;
    std::unordered_map<GLuint, std::vector<uint8_t>> mBufferStorage;
    std::vector<NullGlUpload> mUploads;
    bool mbRecordUploads = false;
};

NullGlState& Null() {
    static NullGlState state;
    return state;
}

void GL_APIENTRY NullGenNames(GLsizei n, GLuint* names) {
    for (GLsizei i = 0; names && i < n; ++i)
        names[i] = Null().mNextName++;
}

GLuint GL_APIENTRY NullCreateName() { return Null().mNextName++; }
GLuint GL_APIENTRY NullCreateShader(GLenum) { return Null().mNextName++; }

// Every target but the element array falls into the array buffer slot. The reference lets
// NullBindBuffer assign through it.
GLuint& NullBoundBuffer(GLenum target) {
    return target == GL_ELEMENT_ARRAY_BUFFER ? Null().mElementBuffer : Null().mArrayBuffer;
}

void GL_APIENTRY NullBindBuffer(GLenum target, GLuint buffer) { NullBoundBuffer(target) = buffer; }

// The storage is zeroed before the copy, so null data still leaves size bytes that a later map can
// hand out. With buffer 0 bound nothing is stored.
void GL_APIENTRY NullBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum) {
    GLuint buffer = NullBoundBuffer(target);
    if (!buffer || size < 0)
        return;
    std::vector<uint8_t>& storage = Null().mBufferStorage[buffer];
    storage.assign(size_t(size), 0);
    if (data && size > 0)
        std::memcpy(storage.data(), data, size_t(size));
}

// The bindings stay as they are: mapping a buffer that was deleted while bound finds no storage
// and yields null.
void GL_APIENTRY NullDeleteBuffers(GLsizei n, const GLuint* buffers) {
    for (GLsizei i = 0; buffers && i < n; ++i)
        Null().mBufferStorage.erase(buffers[i]);
}

// The pointer leads into the stored vector, so it holds only until the buffer gets new data or is
// erased.
void* GL_APIENTRY NullMapBuffer(GLenum target, GLenum) {
    auto found = Null().mBufferStorage.find(NullBoundBuffer(target));
    if (found == Null().mBufferStorage.end() || found->second.empty())
        return nullptr;
    return found->second.data();
}

GLboolean GL_APIENTRY NullUnmapBuffer(GLenum) { return GL_TRUE; }

const GLubyte* GL_APIENTRY NullGetString(GLenum name) {
    const char* text = "";
    switch (name) {
    case GL_VENDOR:
        text = "Null";
        break;
    case GL_RENDERER:
        text = "Null";
        break;
    case GL_VERSION:
        text = "OpenGL ES 2.0 Null";
        break;
    case GL_SHADING_LANGUAGE_VERSION:
        text = "OpenGL ES GLSL ES 1.0.16";
        break;
    case GL_EXTENSIONS:
        text = "GL_OES_vertex_array_object GL_OES_mapbuffer GL_OES_element_index_uint GL_EXT_discard_framebuffer "
               "GL_APPLE_texture_max_level GL_EXT_blend_minmax GL_OES_rgb8_rgba8 GL_OES_depth24";
        break;
    default:
        break;
    }
    return reinterpret_cast<const GLubyte*>(text);
}

void GL_APIENTRY NullGetIntegerv(GLenum pname, GLint* data) {
    if (!data)
        return;
    switch (pname) {
    case GL_MAX_TEXTURE_SIZE:
        *data = 4096;
        break;
    case GL_MAX_LIGHTS:
        *data = 8;
        break;
    case GL_MAX_VERTEX_ATTRIBS:
        *data = 16;
        break;
    case GL_MAX_TEXTURE_IMAGE_UNITS:
    case GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS:
        *data = 32;
        break;
    case GL_VIEWPORT:
    case GL_SCISSOR_BOX:
        // These queries fill four values, so data must have room for all of them.
        data[0] = data[1] = data[2] = data[3] = 0;
        break;
    default:
        *data = 0;
        break;
    }
}

// Queries other than the compile status answer 0, the log length among them, so a caller that asks
// for the length first sees no log.
void GL_APIENTRY NullGetShaderiv(GLuint, GLenum pname, GLint* params) {
    if (params)
        *params = pname == GL_COMPILE_STATUS ? GL_TRUE : 0;
}

void GL_APIENTRY NullGetProgramiv(GLuint, GLenum pname, GLint* params) {
    if (params)
        *params = pname == GL_LINK_STATUS ? GL_TRUE : 0;
}

void GL_APIENTRY NullGetLog(GLuint, GLsizei bufSize, GLsizei* length, GLchar* text) {
    if (length)
        *length = 0;
    if (text && bufSize > 0)
        text[0] = 0;
}

// Each call gives a new location, even for the same name in the same program.
GLint GL_APIENTRY NullGetUniformLocation(GLuint, const GLchar*) { return Null().mNextLocation++; }

GLenum GL_APIENTRY NullCheckFramebufferStatus(GLenum) { return GL_FRAMEBUFFER_COMPLETE; }

// Packed types are tested first because one 16-bit value holds the whole pixel: GL_RGB with 5_6_5
// takes 2 bytes, not 3. Otherwise a channel counts as one byte, so an 8 by 8 GL_RGBA image is 256
// bytes.
size_t NullTexelBytes(GLenum format, GLenum type) {
    if (type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1)
        return 2;
    switch (format) {
    case GL_RGBA:
        return 4;
    case GL_RGB:
        return 3;
    case GL_LUMINANCE_ALPHA:
        return 2;
    default:
        return 1;
    }
}

// A copy, taken at the call: the caller's buffer is gone afterwards, and a read past it traps here.
void NullKeepUpload(const void* data, size_t bytes) {
    NullGlState& state = Null();
    if (!state.mbRecordUploads || !data || bytes == 0)
        return;
    const auto* first = static_cast<const uint8_t*>(data);
    state.mUploads.push_back({std::vector<uint8_t>(first, first + bytes), bytes});
}

void NullRecordUpload(const void* data, GLsizei width, GLsizei height, GLenum format, GLenum type) {
    if (width > 0 && height > 0)
        NullKeepUpload(data, size_t(width) * size_t(height) * NullTexelBytes(format, type));
}

void GL_APIENTRY NullTexImage2D(GLenum, GLint, GLint, GLsizei width, GLsizei height, GLint, GLenum format, GLenum type,
                                const void* pixels) {
    NullRecordUpload(pixels, width, height, format, type);
}

void GL_APIENTRY NullTexSubImage2D(GLenum, GLint, GLint, GLint, GLsizei width, GLsizei height, GLenum format,
                                   GLenum type, const void* pixels) {
    NullRecordUpload(pixels, width, height, format, type);
}

void GL_APIENTRY NullCompressedTexImage2D(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei imageSize,
                                          const void* data) {
    if (imageSize > 0)
        NullKeepUpload(data, size_t(imageSize));
}

void GL_APIENTRY NullReadPixels(GLint, GLint, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels) {
    if (pixels && width > 0 && height > 0)
        std::memset(pixels, 0, size_t(width) * size_t(height) * NullTexelBytes(format, type));
}

// Stubs go in for every entry first and the assignments after the include replace some of them, so
// that order has to stay. Being constexpr, the table can be built at compile time.
constexpr GlTable MakeNullTable() {
    GlTable table{};
#define QV_GL_ENTRY(ret, name, params, args) table.name = &NullGeneric_##name;
#include "render/GlEntries.h"
#undef QV_GL_ENTRY
    table.GenBuffers = &NullGenNames;
    table.GenTextures = &NullGenNames;
    table.GenFramebuffers = &NullGenNames;
    table.GenRenderbuffers = &NullGenNames;
    table.GenVertexArraysOES = &NullGenNames;
    table.CreateProgram = &NullCreateName;
    table.CreateShader = &NullCreateShader;
    table.BindBuffer = &NullBindBuffer;
    table.BufferData = &NullBufferData;
    table.DeleteBuffers = &NullDeleteBuffers;
    table.MapBufferOES = &NullMapBuffer;
    table.UnmapBufferOES = &NullUnmapBuffer;
    table.GetString = &NullGetString;
    table.GetIntegerv = &NullGetIntegerv;
    table.GetShaderiv = &NullGetShaderiv;
    table.GetProgramiv = &NullGetProgramiv;
    table.GetShaderInfoLog = &NullGetLog;
    table.GetProgramInfoLog = &NullGetLog;
    table.GetShaderSource = &NullGetLog;
    table.GetUniformLocation = &NullGetUniformLocation;
    table.CheckFramebufferStatus = &NullCheckFramebufferStatus;
    table.TexImage2D = &NullTexImage2D;
    table.TexSubImage2D = &NullTexSubImage2D;
    table.CompressedTexImage2D = &NullCompressedTexImage2D;
    table.ReadPixels = &NullReadPixels;
    return table;
}

// The unchanged copy, from which LoadGlApi takes its fallbacks and UseNullGlApi restores the live
// table.
constexpr GlTable kNullGlTable = MakeNullTable();

// --- Loading ---

bool gbNullApi = true;
int32_t gApiVersion = 0;
// Padded with a space at both ends once read; empty means that it has not been read yet.
std::string gExtensions;

struct GlEntryName {
    const char* mpName;
    // Part of OpenGL ES 2.0 itself (a context of API 2 must have it).
    bool mbCore;
    // On API 1, first looked up as name + "OES".
    bool mbOesOnApi1;
};

// Compares by hand, as strcmp cannot be counted on in a constant expression. The walk stops at the
// first difference or at the candidate's end, and only two terminators make a match: BlendEquation
// against BlendEquationSeparate stops at 0 against S and fails.
constexpr bool IsOesOnApi1(const char* name) {
    constexpr const char* kNames[] = {"BindFramebuffer",
                                      "BindRenderbuffer",
                                      "CheckFramebufferStatus",
                                      "DeleteFramebuffers",
                                      "DeleteRenderbuffers",
                                      "FramebufferRenderbuffer",
                                      "FramebufferTexture2D",
                                      "GenFramebuffers",
                                      "GenRenderbuffers",
                                      "GetFramebufferAttachmentParameteriv",
                                      "GetRenderbufferParameteriv",
                                      "RenderbufferStorage",
                                      "BlendEquation",
                                      "BlendEquationSeparate",
                                      "BlendFuncSeparate"};
    for (const char* candidate : kNames) {
        const char* a = candidate;
        const char* b = name;
        while (*a && *a == *b) {
            ++a;
            ++b;
        }
        if (*a == *b)
            return true;
    }
    return false;
}

// Rests on the order of GlEntries.h: an entry listed before BindVertexArrayOES is required on API
// 2, one from there on is optional.
constexpr bool IsCoreEntry(GlEntry entry) { return entry < eGl_BindVertexArrayOES; }

const GlEntryName kEntryNames[] = {
#define QV_GL_ENTRY(ret, name, params, args) {#name, IsCoreEntry(eGl_##name), IsOesOnApi1(#name)},
#include "render/GlEntries.h"
#undef QV_GL_ENTRY
};

// mSeenCount is the call count of mEntry that has already been answered for. mpRealGetError is set
// while the hook sits in the table, and ClearGlErrorInjection uses it to tell whether there is
// anything to undo.
struct GlInjection {
    GlEntry mEntry = eGlEntryCount;
    GLenum mError = GL_NO_ERROR;
    int32_t mTimes = 0;
    uint32_t mSeenCount = 0;
    GLenum(GL_APIENTRY* mpRealGetError)() = nullptr;
};

GlInjection gInjection;

GLenum GL_APIENTRY InjectingGetError() {
    GLenum real = gInjection.mpRealGetError ? gInjection.mpRealGetError() : GL_NO_ERROR;
    // A changed count means that the entry was called since the last injected answer. Three calls
    // followed by one GetError therefore spend one injection, not three, and a second GetError
    // with no call in between gives the real error.
    if (gInjection.mTimes > 0 && gGlCallCounts[gInjection.mEntry] != gInjection.mSeenCount) {
        gInjection.mSeenCount = gGlCallCounts[gInjection.mEntry];
        --gInjection.mTimes;
        return gInjection.mError;
    }
    return real;
}

void ReadExtensions() {
    // Goes to the table directly, so this query does not show in the call counts.
    const GLubyte* text = gGlTable.GetString(GL_EXTENSIONS);
    // Not `= " "`: gcc 12's optimiser warns falsely about overlap in a string's assign from text.
    gExtensions.assign(1, ' ');
    if (text)
        gExtensions += reinterpret_cast<const char*>(text);
    gExtensions += " ";
}

} // namespace

constinit GlTable gGlTable = MakeNullTable();
uint32_t gGlCallCounts[eGlEntryCount] = {};

// Goes through every slot even after a core entry proved missing, so the table is filled whatever
// the result. A null getProc gives false and a table of stubs, and IsNullGlApi answers false from
// then on.
bool LoadGlApi(GlProcGetter getProc, int32_t apiVersion) {
    ClearGlErrorInjection();
    bool complete = getProc != nullptr;
    // The table is walked as an array of pointers, which needs one pointer-sized member per entry,
    // in the order of GlEntry.
    void** slots = reinterpret_cast<void**>(&gGlTable);
    const void* const* nullSlots = reinterpret_cast<const void* const*>(&kNullGlTable);
    static_assert(sizeof(GlTable) == sizeof(void*) * eGlEntryCount);
    for (int32_t i = 0; i < eGlEntryCount; ++i) {
        const GlEntryName& entry = kEntryNames[i];
        void* proc = nullptr;
        if (getProc) {
            std::string name = std::string("gl") + entry.mpName;
            // On API 1, glBindFramebufferOES is tried before glBindFramebuffer.
            if (apiVersion == 1 && entry.mbOesOnApi1)
                proc = getProc((name + "OES").c_str());
            if (!proc)
                proc = getProc(name.c_str());
        }
        // An API 1 context has no shader calls, for instance, so there a missing core entry gets
        // its stub without making the load incomplete.
        if (!proc && entry.mbCore && apiVersion >= 2)
            complete = false;
        slots[i] = proc ? proc : const_cast<void*>(nullSlots[i]);
    }
    gbNullApi = false;
    gApiVersion = apiVersion;
    // Has to follow the loop, since it calls through the table just filled.
    ReadExtensions();
    return complete;
}

// Bindings, buffer storage and recorded uploads start afresh, while the name and location counters
// run on and the recording switch keeps its setting.
void UseNullGlApi() {
    ClearGlErrorInjection();
    gGlTable = kNullGlTable;
    gbNullApi = true;
    gApiVersion = 0;
    NullGlState& state = Null();
    state.mArrayBuffer = state.mElementBuffer = 0;
    state.mBufferStorage.clear();
    state.mUploads.clear();
    ReadExtensions();
}

bool IsNullGlApi() { return gbNullApi; }
int32_t GetGlApiVersion() { return gApiVersion; }

bool HasGlExtension(const char* name) {
    if (gExtensions.empty())
        ReadExtensions();
    // The spaces make this a whole-word search: GL_OES_depth2 is not found in a list that holds
    // only GL_OES_depth24.
    return gExtensions.find(std::string(" ") + name + " ") != std::string::npos;
}

uint32_t GetGlCallCount(GlEntry entry) { return entry < eGlEntryCount ? gGlCallCounts[entry] : 0; }

uint64_t GetGlTotalCallCount() {
    uint64_t total = 0;
    for (uint32_t count : gGlCallCounts)
        total += count;
    return total;
}

void ResetGlCallCounts() {
    std::memset(gGlCallCounts, 0, sizeof(gGlCallCounts));
    // Follows the counts down. A mark left at 5 with the count back at 0 would look like a new
    // call to InjectingGetError and spend an injection.
    gInjection.mSeenCount = 0;
}

void InjectGlError(GlEntry entry, GLenum error, int32_t times) {
    // An earlier injection must end first, or the hook would be saved below as the real GetError
    // and call itself without end.
    ClearGlErrorInjection();
    if (entry >= eGlEntryCount || times <= 0)
        return;
    gInjection.mEntry = entry;
    gInjection.mError = error;
    gInjection.mTimes = times;
    // Starting from the present count keeps calls made before the injection from setting it off.
    gInjection.mSeenCount = gGlCallCounts[entry];
    gInjection.mpRealGetError = gGlTable.GetError;
    gGlTable.GetError = &InjectingGetError;
}

void ClearGlErrorInjection() {
    if (gInjection.mpRealGetError)
        gGlTable.GetError = gInjection.mpRealGetError;
    gInjection = GlInjection();
}

// This is the live record: later uploads and clears change what the reference shows.
const std::vector<NullGlUpload>& GetNullGlUploads() { return Null().mUploads; }
void ClearNullGlUploads() { Null().mUploads.clear(); }

void RecordNullGlUploadsForTests(bool on) {
    Null().mbRecordUploads = on;
    if (!on)
        Null().mUploads.clear();
}
