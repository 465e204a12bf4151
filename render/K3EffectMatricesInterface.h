#pragma once
// The per-draw geometry blocks: K3EffectMatricesInterface (interface kind 0: world matrix, camera,
// fog, 2D-shadow range) and K3EffectSkinningInterface (kind 1: the bone palette). A new one is built
// for every draw in the per-frame heap, so each keys on its own address.
#include "core/Color.h"
#include "core/Matrix4.h"
#include "core/Transform.h"
#include "render/K3EffectParameterInterface.h"

#include <cstdint>

class Agent;
class Camera;
class LinearHeap;

class K3EffectMatricesInterface final : public K3EffectParameterInterface {
public:
    static constexpr uint32_t kFeatureFog = 1u << 18;

    K3EffectMatricesInterface() = default;
    K3EffectMatricesInterface(const K3EffectMatricesInterface&) = default;
    K3EffectMatricesInterface& operator=(const K3EffectMatricesInterface&) = default;

    // Calls the effect's ApplyMatrices.
    void ApplyTo(K3Effect* effect, K3EffectParameterInterface* previous) override;

    // The world matrix from the agent's world transform (ComputeWorldMatrix), the camera, and the
    // agent's scene's 2D-shadow range. A null agent leaves the world matrix and range as they are.
    void Fill(Agent* agent, Camera* camera, const Vector3& axisScale, const Transform& local, bool facesCamera,
              int32_t facingKind, float uniformScale);
    // Not facing: compose(s × u, qA · qL, pA + qA(pL)). Facing: Scaling(s) · R · T(qA(pL)) · U with
    // R by facing kind (0 the camera's turn, 1 upright towards it, 2 about the object's own up); any
    // other kind, or facing without a camera, leaves mWorldMatrix unchanged.
    void ComputeWorldMatrix(const Transform& agentWorld, const Transform& local, const Vector3& axisScale,
                            float uniformScale, bool facesCamera, int32_t facingKind, Camera* camera);
    void SetFog(const Color& color, float start, float end);
    void CopyFog(const K3EffectMatricesInterface& other);
    void SetWorldTransform(const Vector3& translation, const Quaternion& rotation, const Vector3& scale);
    const Matrix4& GetWorldMatrix() const { return mWorldMatrix; }
    // The camera's view matrix; the identity without a camera.
    Matrix4 GetViewMatrix() const;
    // mPositionScale on the diagonal, mPositionOffset in the translation.
    Matrix4 GetPositionMatrix() const;
    // mKey = the low 32 bits of this block's address; bit 18 when the fog end is not below its start.
    void UpdateKey();

    Matrix4 mWorldMatrix;
    float mPositionScale = 1.0f;
    float mPositionOffset = 0.0f;
    Camera* mpCamera = nullptr;
    float m2DShadowNear = 0.0f;
    float m2DShadowFar = 0.0f;
    int32_t mOrientationMode = 0; // 0 apply the render orientation, 1 ignore it, 2 apply its inverse
    Color mFogColor;
    float mFogStart = 1.0f;
    float mFogEnd = 0.0f;
    Matrix4 mPrevWorldViewProjection;
};

class K3EffectSkinningInterface final : public K3EffectParameterInterface {
public:
    K3EffectSkinningInterface() = default;
    K3EffectSkinningInterface(const K3EffectSkinningInterface&) = default;
    K3EffectSkinningInterface& operator=(const K3EffectSkinningInterface&) = default;

    // Calls the effect's ApplySkinning.
    void ApplyTo(K3Effect* effect, K3EffectParameterInterface* previous) override;

    // Three rows per bone from the heap (zeroed), for bone i taken from bone list[i]: the ready
    // matrix when the scale is (1, 1, 1) within 1e-4 and no local transform applies, else rebuilt as
    // L · compose(scale, bone rotation, bone position). Each row is a column of the matrix. A list
    // entry outside the bone arrays leaves its rows zero; a failed allocation leaves no bones.
    void Fill(LinearHeap& heap, const Transform* boneTransforms, const Matrix4* boneMatrices, int32_t boneArrayCount,
              const int32_t* boneList, int32_t count, const Vector3& scale, const Transform& local, bool applyLocal);
    // mKey = the low 32 bits of this block's address.
    void UpdateKey();

    float* mpBoneRows = nullptr; // 3 × mBoneCount float4 rows
    int32_t mBoneCount = 0;
};

// The kind-0 and kind-1 upload handlers.
void UploadMatrices(K3Effect* effect, const K3EffectParameters& needed, K3EffectParameterInterface* interface,
                    K3EffectParameterInterface* previous);
void UploadSkinning(K3Effect* effect, const K3EffectParameters& needed, K3EffectParameterInterface* interface,
                    K3EffectParameterInterface* previous);
