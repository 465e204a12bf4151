#include "render/K3VertexArrayEffectData.h"

#include "core/ConsoleGuards.h"
#include "render/GlApi.h"
#include "render/K3IndexBuffer.h"
#include "render/K3RenderInst.h"
#include "render/K3Texture.h"
#include "render/K3VertexArray.h"
#include "render/K3VertexBuffer.h"
#include "render/RenderDevice.h"

#include <cstdint>

namespace {

constexpr int32_t kTextureUnitCount = 32;

// The vertex array object bound now, with the pair it was built for; all zero when none.
K3VertexArray* gpBoundArray = nullptr;
uint32_t gBoundStreamFlags = 0;
uint32_t gBoundObject = 0;

// The name bound on each unit; kUnknownTexture when code outside the cache may have changed it.
constexpr uint32_t kUnknownTexture = 0xFFFFFFFFu;
uint32_t gUnitTextures[kTextureUnitCount] = {};

} // namespace

// ---- K3VertexArrayEffectData_GL ------------------------------------------------------------------

const Symbol& K3VertexArrayEffectData_GL::GetKindTag() {
    static const Symbol sKind("K3VertexArrayEffectData_GL");
    return sKind;
}

K3VertexArrayEffectData_GL::~K3VertexArrayEffectData_GL() {
    if (mVertexArrayObject == 0)
        return;
    // Deleting the bound object makes GL bind 0; the cache must not skip the next bind of a new
    // object that happens to reuse the array's address.
    if (mVertexArrayObject == gBoundObject) {
        gpBoundArray = nullptr;
        gBoundStreamFlags = 0;
        gBoundObject = 0;
    }
    GL::DeleteVertexArraysOES(1, &mVertexArrayObject);
}

void K3VertexArrayEffectData_GL::Build(K3VertexArray* array) {
    GL::GenVertexArraysOES(1, &mVertexArrayObject);
    GL::BindVertexArrayOES(mVertexArrayObject);
    K3IndexBuffer* indices = array->GetIndexBuffer();
    GL::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices ? indices->GetGLBuffer() : 0);
    const uint32_t flags = GetStreamFlags();
    for (int32_t kind = 0; kind < K3VertexArray::kStreamKindCount; ++kind) {
        K3VertexBuffer* buffer = array->GetVertexBuffer(kind);
        const bool wanted = buffer && ((flags >> kind) & 1u) && buffer->GetGLBuffer() != 0;
        // Types without a GL attribute type, and counts GL refuses, leave the attribute off rather
        // than enabled over an unset pointer.
        const K3VertexComponent* component = wanted ? &buffer->GetComponent(kind) : nullptr;
        const uint32_t glType = component ? component->GetGLType() : 0;
        if (glType == 0 || component->mCount < 1 || component->mCount > 4) {
            GL::DisableVertexAttribArray(GLuint(kind));
            continue;
        }
        GL::BindBuffer(GL_ARRAY_BUFFER, buffer->GetGLBuffer());
        GL::VertexAttribPointer(GLuint(kind), GLint(component->mCount), glType,
                                component->mType != K3VertexComponent::eVTypeFloat ? GL_TRUE : GL_FALSE,
                                GLsizei(buffer->GetVertSize()),
                                reinterpret_cast<const void*>(uintptr_t(component->mOffset)));
        GL::EnableVertexAttribArray(GLuint(kind));
    }
    GL::BindBuffer(GL_ARRAY_BUFFER, 0);
    GL::BindVertexArrayOES(0);
}

K3VertexArrayEffectData_GL* K3VertexArrayEffectData_GL::FindOrCreate(K3VertexArray* array, uint32_t streamFlags) {
    if (!array)
        return nullptr;
    // Only GL entries carry the GL kind tag.
    if (K3VertexArrayEffectData* found = array->FindEffectData(GetKindTag(), streamFlags))
        return static_cast<K3VertexArrayEffectData_GL*>(found);
    auto* entry = new K3VertexArrayEffectData_GL(streamFlags);
    // Building binds object 0 at its end.
    gpBoundArray = nullptr;
    gBoundStreamFlags = 0;
    gBoundObject = 0;
    entry->Build(array);
    array->InsertEffectData(entry);
    return entry;
}

void K3VertexArrayEffectData_GL::Bind(K3VertexArray* array, K3Effect*, uint32_t streamFlags) {
    if (!array || (array == gpBoundArray && streamFlags == gBoundStreamFlags))
        return;
    K3VertexArrayEffectData_GL* entry = FindOrCreate(array, streamFlags);
    GL::BindVertexArrayOES(entry->mVertexArrayObject);
    gpBoundArray = array;
    gBoundStreamFlags = streamFlags;
    gBoundObject = entry->mVertexArrayObject;
}

void K3VertexArrayEffectData_GL::Unbind() {
    if (!gpBoundArray)
        return;
    GL::BindVertexArrayOES(0);
    gpBoundArray = nullptr;
    gBoundStreamFlags = 0;
    gBoundObject = 0;
}

K3VertexArray* K3VertexArrayEffectData_GL::GetBoundArray() { return gpBoundArray; }

uint32_t K3VertexArrayEffectData_GL::GetBoundStreamFlags() { return gBoundStreamFlags; }

// ---- Textures and draws --------------------------------------------------------------------------

void BindTextureUnit(int32_t unit, K3Texture* texture) {
    if (unit < 0 || unit >= kTextureUnitCount)
        return;
    const uint32_t name = texture ? texture->GetGLTexture() : 0;
    if (gUnitTextures[unit] == name)
        return;
    GL::ActiveTexture(GL_TEXTURE0 + GLenum(unit));
    GL::BindTexture(GL_TEXTURE_2D, name);
    gUnitTextures[unit] = name;
}

void InvalidateTextureUnits() {
    for (uint32_t& name : gUnitTextures)
        name = kUnknownTexture;
}

void BindTextureForUpdate(uint32_t name) {
    // The texture may be a target's: what a clear left in it is no longer known.
    RenderDevice::ForgetKnownClear();
    // Updates bind on unit 0, so the other units keep their known bindings and the frame's reset
    // need not unbind every unit after a sampler change.
    GL::ActiveTexture(GL_TEXTURE0);
    GL::BindTexture(GL_TEXTURE_2D, name);
    gUnitTextures[0] = name;
}

void ResetBindings() {
    GL::BindVertexArrayOES(0);
    gpBoundArray = nullptr;
    gBoundStreamFlags = 0;
    gBoundObject = 0;
    for (int32_t unit = 0; unit < kTextureUnitCount; ++unit) {
        if (gUnitTextures[unit] == 0)
            continue;
        GL::ActiveTexture(GL_TEXTURE0 + GLenum(unit));
        GL::BindTexture(GL_TEXTURE_2D, 0);
        gUnitTextures[unit] = 0;
    }
}

uint32_t GetPrimitiveVertexCount(uint32_t mode, uint32_t primitives) {
    switch (mode) {
    case GL_LINES:
        return 2 * primitives;
    case GL_LINE_LOOP:
        return primitives;
    case GL_LINE_STRIP:
        return primitives + 1;
    case GL_TRIANGLES:
        return 3 * primitives;
    case GL_TRIANGLE_STRIP:
    case GL_TRIANGLE_FAN:
        return primitives + 2;
    default:
        return 0;
    }
}

void DrawPrimitives(K3RenderInst& instance, K3IndexBuffer* indexBuffer) {
    GLenum indexType = 0;
    uint64_t limit = 0;
    if (indexBuffer) {
        const int32_t indexSize = indexBuffer->GetIndexSize();
        if (indexSize == 2) {
            indexType = GL_UNSIGNED_SHORT;
        } else if (indexSize == 4) {
            QV_GUARD_VOID_CAT(HasGlExtension("GL_OES_element_index_uint"), kConsoleLevelError, kConsoleCategoryRender,
                              "DrawPrimitives: 32-bit indices need GL_OES_element_index_uint; draw refused");
            indexType = GL_UNSIGNED_INT;
        } else {
            return;
        }
        limit = uint64_t(indexBuffer->GetNumIndices() > 0 ? indexBuffer->GetNumIndices() : 0);
    } else {
        K3VertexBuffer* positions = instance.mpVertexArray ? instance.mpVertexArray->GetVertexBuffer(0) : nullptr;
        limit = uint64_t(positions && positions->GetNumVerts() > 0 ? positions->GetNumVerts() : 0);
    }
    RenderDevice::ForgetKnownClear();
    for (const K3DrawRange* range = instance.mpDrawRanges; range; range = range->mpNext) {
        const uint32_t count = GetPrimitiveVertexCount(range->mMode, range->mCount);
        if (count == 0 || uint64_t(range->mStart) + count > limit)
            continue;
        if (indexBuffer) {
            const uintptr_t offset = uintptr_t(range->mStart) * uintptr_t(indexBuffer->GetIndexSize());
            GL::DrawElements(range->mMode, GLsizei(count), indexType, reinterpret_cast<const void*>(offset));
        } else {
            GL::DrawArrays(range->mMode, GLint(range->mStart), GLsizei(count));
        }
    }
}
