#pragma once
// The GLSL effect: one linked program per pass, built from the vertex and fragment texts of an
// effect-binary record. Shaders are created and sourced when the effect is made, compiled and linked
// on the first Begin or PrepareAllPasses. A pass whose build fails loses its GL objects for good and
// makes the effect invalid; nothing retries it.
//
// Uniforms follow the parameter numbers: "V%X" in the vertex stage, "F%X" in the fragment stage,
// attributes "A%X" per vertex stream kind (upper-case hexadecimal). Texture parameters get texture
// units 0..31 in increasing parameter order; the fragment location of a texture parameter holds its
// unit, not a uniform location.
#include "render/EffectParameters.h"
#include "render/K3Effect.h"
#include "render/K3RenderStateBlock.h"

#include <cstdint>
#include <vector>

class K3CgEffect_GL : public K3Effect {
public:
    static constexpr int32_t kTextureUnitCount = 32;
    static constexpr int32_t kStreamKindCount = 14;

    // Placed between the name line and each program text; passed with explicit lengths.
    static const char kVertexPreamble[];
    static const char kFragmentPreamble[];
    static constexpr int32_t kVertexPreambleLength = 211;
    static constexpr int32_t kFragmentPreambleLength = 184;

    struct Pass {
        uint32_t mVertexShader = 0;                        // 0 without a vertex text or after a failed build
        uint32_t mFragmentShader = 0;                      // 0 likewise
        uint32_t mProgram = 0;                             // 0 unless both shaders exist; 0 again after a failed build
        int32_t mVertexLocations[kEffectParameterCount];   // "V%X" per parameter, -1 when absent
        int32_t mFragmentLocations[kEffectParameterCount]; // "F%X", or the texture unit; -1 when absent
        uint32_t mStreamFlags = 0;                         // bit i: vertex stream kind i is an attribute
        K3RenderStateBlock mStateBlock;
        K3RenderStateBlock mStateMask;
        K3EffectParameters mParameters{};
        uint32_t mNeededInterfaces = 0; // interface kinds (bits 0..7) the pass reads
        bool mbBuilt = false;           // linked and locations read

        Pass();
    };

    K3CgEffect_GL(int32_t effectType, uint32_t features, uint32_t variance);
    ~K3CgEffect_GL() override;

    // Room for count passes; AddPass never moves passes within that room.
    void ReservePasses(int32_t count);
    // Appends a pass record. Each text of at least one byte gets a shader sourced from three strings
    // (the name line, the stage's preamble, the text, each with its length); a program is created and
    // both shaders attached when both exist. Nothing is compiled. The caller fills the rest.
    Pass& AddPass(const char* nameLine, int32_t nameLength, const uint8_t* vertexText, int32_t vertexBytes,
                  const uint8_t* fragmentText, int32_t fragmentBytes);
    // Null outside 0..count-1.
    const Pass* GetPass(int32_t index) const;
    const Pass* GetCurrentPass() const { return mpCurrentPass; }
    uint32_t GetFeatures() const { return mFeatures; }

    // Setters act on the current pass: false without one or for a number outside 0..229.
    bool SetFloatParameter(int32_t parameter, float value) override;
    bool SetVectorParameter(int32_t parameter, const float value[4]) override;
    bool SetVectorArrayParameter(int32_t parameter, int32_t count, const float* values) override;
    bool SetMatrixParameter(int32_t parameter, const Matrix4* matrix) override;
    // False when the current pass has no unit for the parameter.
    bool SetTextureParameter(int32_t parameter, K3Texture* texture) override;

    int32_t GetPassCount() const override { return int32_t(mPasses.size()); }
    int32_t Begin() override;
    // An index outside 0..count-1 (as unsigned) does nothing.
    void BeginPass(int32_t pass) override;
    void EndPass() override;
    // At least one pass, and every pass has a program.
    bool IsValid() const override;
    // Uploads the interfaces the pass needs, applies the merged render state, binds the vertex
    // array object and issues the ranges. Nothing without a current built pass or a vertex array.
    void Draw(K3RenderInst& instance) override;
    void PrepareAllPasses() override;

private:
    void BuildMissingPasses();
    bool BuildPass(int32_t index);
    bool CompileStage(int32_t index, uint32_t shader, const char* stage);
    void ReadLocations(int32_t index);
    void FailPass(Pass& pass);
    const char* GetEffectName() const;

    std::vector<Pass> mPasses;
    Pass* mpCurrentPass = nullptr;
    uint32_t mFeatures;
};
