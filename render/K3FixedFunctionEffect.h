#pragma once
// The OpenGL ES 1.1 effects the fixed-function effect manager makes in place of GLSL programs: one
// per (type, features, variance), each with one pass. The draw's parameter interfaces apply
// themselves to the effect (ApplyTo), and the effect turns them into fixed-function state: matrix
// stacks, GL lights, material, texture combiners and client-state arrays captured in vertex array
// objects.
//
// Module state (main thread, one context): the camera whose projection was loaded last (forgotten
// by BeginFrame) and the (vertex array, stream flags) pair bound last (forgotten by End).
#include "core/Matrix4.h"
#include "render/EffectParameters.h"
#include "render/K3Effect.h"
#include "render/K3RenderStateBlock.h"
#include "render/K3VertexArrayEffectData.h"

#include <cstdint>
#include <vector>

class Camera;
class K3EffectLightsInterface;
class K3VertexArray;

// OpenGL ES 1.1 enumerations of the fixed-function path that the ES 2 headers lack.
#ifndef GL_MODELVIEW
#define GL_MODELVIEW 0x1700
#define GL_PROJECTION 0x1701
#define GL_TEXTURE 0x1702
#define GL_MODELVIEW_MATRIX 0x0BA6
#define GL_PROJECTION_MATRIX 0x0BA7
#define GL_TEXTURE_MATRIX 0x0BA8
#endif
#ifndef GL_TEXTURE_ENV
#define GL_TEXTURE_ENV 0x2300
#define GL_TEXTURE_ENV_MODE 0x2200
#define GL_TEXTURE_ENV_COLOR 0x2201
#define GL_MODULATE 0x2100
#define GL_ADD 0x0104
#endif
#ifndef GL_COMBINE
#define GL_COMBINE 0x8570
#define GL_COMBINE_RGB 0x8571
#define GL_COMBINE_ALPHA 0x8572
#define GL_CONSTANT 0x8576
#define GL_PRIMARY_COLOR 0x8577
#define GL_PREVIOUS 0x8578
#define GL_SRC0_RGB 0x8580
#define GL_SRC1_RGB 0x8581
#define GL_SRC0_ALPHA 0x8588
#define GL_SRC1_ALPHA 0x8589
#define GL_OPERAND0_RGB 0x8590
#define GL_OPERAND1_RGB 0x8591
#define GL_OPERAND0_ALPHA 0x8598
#define GL_OPERAND1_ALPHA 0x8599
#endif
#ifndef GL_COLOR_MATERIAL
#define GL_COLOR_MATERIAL 0x0B57
#endif
#ifndef GL_VERTEX_ARRAY
#define GL_VERTEX_ARRAY 0x8074
#define GL_NORMAL_ARRAY 0x8075
#define GL_COLOR_ARRAY 0x8076
#define GL_TEXTURE_COORD_ARRAY 0x8078
#define GL_CURRENT_COLOR 0x0B00
#define GL_CURRENT_NORMAL 0x0B02
#define GL_CLIENT_ACTIVE_TEXTURE 0x84E1
#endif
#ifndef GL_CONSTANT_ATTENUATION
#define GL_CONSTANT_ATTENUATION 0x1207
#define GL_LINEAR_ATTENUATION 0x1208
#define GL_QUADRATIC_ATTENUATION 0x1209
#endif

// A vertex array's fixed-function entry: the vertex array object of one stream-flag mask, with
// client arrays instead of attributes (name 0 where the context makes none: binding then sets the
// client arrays). Deleting it deletes the GL object and unlinks the entry.
class K3FFVertexArrayEffectData_GL : public K3VertexArrayEffectData {
public:
    // Symbol("K3FFVertexArrayEffectData_GL").
    static const Symbol& GetKindTag();

    explicit K3FFVertexArrayEffectData_GL(uint32_t streamFlags) : K3VertexArrayEffectData(streamFlags, GetKindTag()) {}
    ~K3FFVertexArrayEffectData_GL() override;

    uint32_t GetStreamFlags() const { return GetKey(); }
    uint32_t GetVertexArrayObject() const { return mVertexArrayObject; }

private:
    friend class K3FFEffect_GL;
    uint32_t mVertexArrayObject = 0;
};

class K3FFEffect_GL : public K3Effect {
public:
    struct Pass {
        uint32_t mStreamFlags = 0;      // bit i: vertex stream kind i is drawn
        K3RenderStateBlock mStateBlock; // laid over the instance's block under the mask
        K3RenderStateBlock mStateMask = K3RenderStateBlock::GetAllZero();
        K3EffectParameters mParameters{};
        uint32_t mNeededInterfaces = 0; // interface kinds the parameters come from
    };

    K3FFEffect_GL(int32_t effectType, uint32_t features, uint32_t variance);
    ~K3FFEffect_GL() override;

    int32_t GetPassCount() const override { return int32_t(mPasses.size()); }
    int32_t Begin() override { return GetPassCount(); }
    // EndPassStates, vertex array object 0, the bound pair forgotten.
    void End() override;
    // An index outside the passes does nothing.
    void BeginPass(int32_t pass) override;
    void EndPass() override;
    bool IsValid() const override { return true; }
    // Projection (when the camera changed) and model-view matrices.
    void ApplyMatrices(K3EffectParameterInterface* interface, K3EffectParameterInterface* previous) override;
    void ApplySkinning(K3EffectParameterInterface*, K3EffectParameterInterface*) override {}
    // Applies the interfaces and the merged render state, binds the vertex array object of the
    // pass's streams (without colours under a constant alpha other than 1) and issues the ranges.
    // Nothing without a current pass or a vertex array.
    void Draw(K3RenderInst& instance) override;

    virtual void BeginPassStates(int32_t pass) = 0;
    virtual void EndPassStates() = 0;
    // Client-state array of one stream: kinds 0 and 12 positions, 1 and 9 texture coordinates of
    // units 0 and 1, 2 normals, 5 colours (4 unsigned bytes only; otherwise the constant colour
    // (1, 1, 1, 0.5)). Other kinds, and component counts GL refuses, set nothing.
    virtual void SetVertexStreamPointer(int32_t kind, int32_t count, uint32_t glType, int32_t stride,
                                        const void* pointer);
    // Kind 5 with one value (alpha) or four (colour), kind 2 with three (normal); else nothing.
    virtual void SetConstantAttribute(int32_t kind, int32_t count, const float* values);

    // glColor4f(1, 1, 1, alpha) unless alpha is the value set last.
    void SetConstantAlpha(float alpha);
    float GetConstantAlpha() const { return mConstantAlpha; }
    uint32_t GetFeatures() const { return mFeatures; }
    const Pass* GetPass(int32_t index) const;
    int32_t GetCurrentPassIndex() const { return mCurrentPassIndex; }

    // Forgets the projection camera (every frame, from the manager).
    static void BeginFrame();
    // Forgets the bound pair without touching GL (tests, context loss).
    static void ForgetBinding();
    static K3VertexArray* GetBoundArray();
    static uint32_t GetBoundStreamFlags();
    // The array's entry for the flags, built (and left unbound) when missing; null without an array.
    K3FFVertexArrayEffectData_GL* FindOrCreateVertexArrayData(K3VertexArray* array, uint32_t streamFlags);

protected:
    // Appends a pass with the default block, an empty mask and no streams or parameters.
    Pass& AddPass();
    // Null outside the passes.
    Pass* EditPass(int32_t index) { return uint32_t(index) < mPasses.size() ? &mPasses[size_t(index)] : nullptr; }
    // Sets the parameters and the interface mask they give.
    static void SetPassParameters(Pass& pass, const K3EffectParameters& parameters);
    // GL takes a light's position through the model-view current when it is set, and the lights
    // are in object space: this loads the object's model-view (the draw's without the vertex
    // position decode) and returns true when it differs from the draw's. RestoreModelView then
    // loads the draw's back.
    bool LoadObjectModelView();
    void RestoreModelView();

    uint32_t mFeatures;

private:
    void BindStreams(K3VertexArray* array, uint32_t streamFlags);
    // The index buffer and the client arrays of the streams, on what is bound now.
    void SetUpStreams(K3VertexArray* array, uint32_t streamFlags);
    static void DisableClientArrays();

    std::vector<Pass> mPasses;
    Pass* mpCurrentPass = nullptr;
    int32_t mCurrentPassIndex = -1;
    float mConstantAlpha = 1.0f;
    // Both set by ApplyMatrices; mbPositionDecoded is cleared at each pass start.
    Matrix4 mModelView;
    Matrix4 mObjectModelView;
    bool mbPositionDecoded = false;
};

// Effect type 0: meshes. Lit unless variance bits 0, 1 and 2 are all set; bit 1 means no specular,
// bit 2 no spherical-harmonic lights, bits 19/20 a blended or alpha-tested draw (vertex colours and
// alpha); feature bit 3 adds a light map on texture unit 1.
class K3FFEffectMesh_GL : public K3FFEffect_GL {
public:
    K3FFEffectMesh_GL(int32_t effectType, uint32_t features, uint32_t variance)
        : K3FFEffect_GL(effectType, features, variance) {}

    void Initialize() override;
    void BeginPassStates(int32_t pass) override;
    void EndPassStates() override;
    void ApplyTextures(K3EffectParameterInterface* interface, K3EffectParameterInterface* previous) override;
    void ApplyMaterial(K3EffectParameterInterface* interface, K3EffectParameterInterface* previous) override;
    void ApplyLights(K3EffectParameterInterface* interface, K3EffectParameterInterface* previous) override;

    bool IsLit() const { return (mVariance & 7u) != 7u; }
    bool HasLightMap() const { return (mFeatures & 0x8u) != 0; }
    // Bit i: GL_LIGHT0 + i is on through this effect.
    uint32_t GetEnabledLights() const { return mEnabledLights; }

private:
    // Sets up the GL light from the slot; false when the slot gives no light.
    bool SetUpSlotLight(uint32_t glLight, const K3EffectLightsInterface& lights, int32_t slot);

    uint32_t mEnabledLights = 0;
};

// Effect type 3: text and 2D quads, modulated by the material's diffuse colour.
class K3FFEffectText_GL : public K3FFEffect_GL {
public:
    K3FFEffectText_GL(int32_t effectType, uint32_t features, uint32_t variance)
        : K3FFEffect_GL(effectType, features, variance) {}

    void Initialize() override;
    void BeginPassStates(int32_t pass) override;
    void EndPassStates() override;
    void ApplyTextures(K3EffectParameterInterface* interface, K3EffectParameterInterface* previous) override;
    void ApplyMaterial(K3EffectParameterInterface* interface, K3EffectParameterInterface* previous) override;
};

// Effect type 15: depth only (no colour writes), positions only.
class K3FFEffectPreZ_GL : public K3FFEffect_GL {
public:
    K3FFEffectPreZ_GL(int32_t effectType, uint32_t features, uint32_t variance)
        : K3FFEffect_GL(effectType, features, variance) {}

    void Initialize() override;
    void BeginPassStates(int32_t) override {}
    void EndPassStates() override {}
};

// Effect type 16: the depth pre-pass of alpha-tested draws; the same pass, its parameters added
// through AddPassParameters.
class K3FFEffectPreZAlphaTest_GL : public K3FFEffect_GL {
public:
    K3FFEffectPreZAlphaTest_GL(int32_t effectType, uint32_t features, uint32_t variance)
        : K3FFEffect_GL(effectType, features, variance) {}

    void Initialize() override;
    void BeginPassStates(int32_t) override {}
    void EndPassStates() override {}
    // Adds to the parameters of every pass (and their interface mask).
    virtual void AddPassParameters(const K3EffectParameters& parameters);
};

// The fixed-function effect of a type: 0 mesh, 3 text, 15 and 16 depth pre-passes; null (nothing
// drawn) for every other type.
K3FFEffect_GL* CreateFixedFunctionEffect(int32_t type, uint32_t features, uint32_t variance);

// Quadratic attenuation that brings a light down to k at distance r (constant 1, linear 0):
// (1 − k) / (k·r²); 0 when r·k is not positive.
float FixedFunctionFalloff(float range, float k);
