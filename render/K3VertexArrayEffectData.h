#pragma once
// Per-effect data hung on a K3VertexArray, and the GL draw-submission helpers built on it: one
// vertex array object per (vertex array, stream flags), a one-entry cache of the bound one, the
// texture bound on each of 32 units, and the draw calls of a submission's ranges.
//
// The caches live from one ResetBindings to the next (the render device calls it at the end of
// every frame) and assume one GL context. Main thread only.
#include "core/IntrusiveSetHook.h"
#include "core/Symbol.h"

#include <cstdint>

class K3Effect;
class K3IndexBuffer;
class K3RenderInst;
class K3Texture;
class K3VertexArray;

struct TagVertexArrayEffectDataSet;

// An entry of a vertex array's set, ordered by `mKey`; `mKind` tells the implementations apart.
// Destroying an entry unlinks it from its set.
class K3VertexArrayEffectData : public IntrusiveSetHook<TagVertexArrayEffectDataSet> {
public:
    K3VertexArrayEffectData(uint32_t key, const Symbol& kind) : mKey(key), mKind(kind) {}
    K3VertexArrayEffectData(const K3VertexArrayEffectData&) = delete;
    K3VertexArrayEffectData& operator=(const K3VertexArrayEffectData&) = delete;
    virtual ~K3VertexArrayEffectData() = default;

    uint32_t GetKey() const { return mKey; }
    const Symbol& GetKind() const { return mKind; }

private:
    uint32_t mKey;
    Symbol mKind;
};

// The GL entry: its key is the stream-flag mask the vertex array object was built for.
class K3VertexArrayEffectData_GL : public K3VertexArrayEffectData {
public:
    // The kind tag, Symbol("K3VertexArrayEffectData_GL").
    static const Symbol& GetKindTag();

    explicit K3VertexArrayEffectData_GL(uint32_t streamFlags) : K3VertexArrayEffectData(streamFlags, GetKindTag()) {}
    // Deletes the vertex array object; when it is the bound one, the binding cache forgets it.
    ~K3VertexArrayEffectData_GL() override;

    uint32_t GetStreamFlags() const { return GetKey(); }
    uint32_t GetVertexArrayObject() const { return mVertexArrayObject; }

    // Binds the vertex array object of (array, flags), building it on first use; nothing when
    // that pair is bound already or without an array. The effect is not consulted.
    static void Bind(K3VertexArray* array, K3Effect* effect, uint32_t streamFlags);
    // The array's GL entry for the flags, built and inserted (after equal keys) when missing.
    static K3VertexArrayEffectData_GL* FindOrCreate(K3VertexArray* array, uint32_t streamFlags);
    // Binds vertex array object 0 when one is bound and forgets the binding. Called before the
    // element-buffer target is rebound, which would otherwise change the bound object.
    static void Unbind();
    // The pair bound now (null, 0 when none).
    static K3VertexArray* GetBoundArray();
    static uint32_t GetBoundStreamFlags();

private:
    void Build(K3VertexArray* array);

    uint32_t mVertexArrayObject = 0;
};

// Binds the texture's GL name (0 for null) on the unit unless the unit holds it already. Units
// outside 0..31 are ignored.
void BindTextureUnit(int32_t unit, K3Texture* texture);
// Forgets what the units hold, so that the next BindTextureUnit of each unit binds. For code that
// binds or deletes textures without BindTextureUnit (GL names are reused after deletion).
void InvalidateTextureUnits();
// Binds a texture on unit 0, made the active unit, for work outside drawing (uploads, sampler
// changes); the unit cache records it there and keeps what the other units hold.
void BindTextureForUpdate(uint32_t name);
// Vertex array object 0, no current binding, texture 0 on every unit that held one (or may).
void ResetBindings();
// Issues the submission's ranges in list order: glDrawElements with an index buffer (16-bit, or
// 32-bit where GL_OES_element_index_uint exists; without it the whole draw is refused with a
// level-0 "Render" line), else glDrawArrays. A range that draws no vertices or runs past the index
// count (without indices, stream 0's vertex count) is skipped.
void DrawPrimitives(K3RenderInst& instance, K3IndexBuffer* indexBuffer);
// Vertices a range of `primitives` primitives of a GL mode draws; 0 for modes that draw nothing.
uint32_t GetPrimitiveVertexCount(uint32_t mode, uint32_t primitives);
