/*
 * Builds the matrix and bone blocks of a draw and uploads them to an effect. Fill turns an agent,
 * a camera and a local transform into a world matrix, or packs a bone list into heap memory;
 * ApplyTo hands the block to the effect together with the previous one. UploadMatrices compares
 * the two and sends the groups that differ, or all that the effect needs when there is no previous
 * block. Matrices take row vectors: translation sits in row 3 and products apply from left to
 * right.
 */
#include "render/K3EffectMatricesInterface.h"

#include "core/LinearHeap.h"
#include "render/EffectParameterNumbers.h"
#include "render/EffectParameterWrites_local.h"
#include "render/EffectParameters.h"
#include "render/K3Effect.h"
#include "render/RenderDevice.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {
void SetRows(Matrix4& m, const Vector3& r0, const Vector3& r1, const Vector3& r2) {
    Matrix4::Identity(m);
    const Vector3* rows[3] = {&r0, &r1, &r2};
    for (int i = 0; i < 3; ++i) {
        m(i, 0) = rows[i]->x;
        m(i, 1) = rows[i]->y;
        m(i, 2) = rows[i]->z;
    }
}

// The render orientation's turn of the projected picture; transposed (inverted) for mode 2.
Matrix4 OrientationMatrix(int32_t mode) {
    Matrix4 o;
    int32_t orientation = RenderDevice::GetRenderOrientation();
    if (mode == 1 || orientation == 0)
        return o;
    // a, b, c and d form the upper left 2x2 block, so depth and w pass through unchanged.
    // Orientation 1 sends a point (x, y) to (y, -x): (1, 0) becomes (0, -1).
    float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f;
    switch (orientation) {
    case 1:
        a = 0.0f, b = -1.0f, c = 1.0f, d = 0.0f;
        break;
    case 2:
        a = -1.0f, b = 0.0f, c = 0.0f, d = -1.0f;
        break;
    case 3:
        a = 0.0f, b = 1.0f, c = -1.0f, d = 0.0f;
        break;
    default:
        break;
    }
    // A rotation's inverse is its transpose, so exchanging b and c is enough; orientation 2 has
    // zeros there and is its own inverse.
    if (mode == 2)
        std::swap(b, c);
    o(0, 0) = a, o(0, 1) = b, o(1, 0) = c, o(1, 1) = d;
    return o;
}

bool SameFog(const K3EffectMatricesInterface& a, const K3EffectMatricesInterface& b) {
    return a.mFogStart == b.mFogStart && a.mFogEnd == b.mFogEnd && a.mFogColor == b.mFogColor;
}

// The first three columns of m as rows (m0j, m1j, m2j, m3j).
void WriteBoneRows(float* rows, const Matrix4& m) {
    // The dropped fourth column is (0, 0, 0, 1) for an affine matrix. Row j gives output
    // coordinate j as its dot product with (x, y, z, 1), the translation m(3, j) being its fourth
    // float.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            rows[4 * j + i] = m(i, j);
}
} // namespace

void K3EffectMatricesInterface::ApplyTo(K3Effect* effect, K3EffectParameterInterface* previous) {
    if (effect)
        effect->ApplyMatrices(this, previous);
}

void K3EffectMatricesInterface::Fill(Agent* agent, Camera* camera, const Vector3& axisScale, const Transform& local,
                                     bool facesCamera, int32_t facingKind, float uniformScale) {
    // Stored before the agent check, so a block filled without an agent still has its camera.
    mpCamera = camera;
    if (!agent)
        return;
    ComputeWorldMatrix(agent->GetWorldTransform(), local, axisScale, uniformScale, facesCamera, facingKind, camera);
    if (Scene* scene = agent->GetScene()) {
        m2DShadowNear = scene->m2DShadowZMin;
        m2DShadowFar = scene->m2DShadowZMax;
    }
}

void K3EffectMatricesInterface::ComputeWorldMatrix(const Transform& agentWorld, const Transform& local,
                                                   const Vector3& s, float u, bool facesCamera, int32_t facingKind,
                                                   Camera* camera) {
    // The offset turns with the agent but is not scaled by s. The facing path does multiply it by
    // u, because the uniform scaling follows the translation there: an offset of 2 with u = 3
    // lands 6 from the agent.
    const Vector3 offset = Vector3::Rotate(local.mTrans, agentWorld.mRot);
    if (!facesCamera) {
        Matrix4::ComposeNonUniform(mWorldMatrix, s * u, agentWorld.mRot * local.mRot, agentWorld.mTrans + offset);
        return;
    }
    if (!camera || facingKind < 0 || facingKind > 2)
        return;
    const Quaternion cameraRot = camera->GetWorldTransform().mRot;
    Matrix4 r;
    if (facingKind == 0) {
        // A half turn about Y, applied before the camera's rotation, makes the object's z axis
        // point against the camera's and keeps its y axis.
        const Quaternion halfTurnUp{0.0f, 1.0f, 0.0f, 0.0f};
        Matrix4::FromQuaternion(r, cameraRot * halfTurnUp);
    } else {
        const Vector3 forward = Vector3::Rotate(Vector3::UnitZ, cameraRot);
        // Kind 1 needs the camera's up only to find the right vector, its up row being world Y;
        // kind 2 uses the agent's up for both.
        const Vector3 up = facingKind == 1 ? Vector3::Rotate(Vector3::UnitY, cameraRot)
                                           : Vector3::Rotate(Vector3::UnitY, agentWorld.mRot);
        // With an unrotated camera, Z x Y gives right = (-1, 0, 0), and right x Y gives (0, 0,
        // -1): the same half turn that kind 0 makes.
        const Vector3 right = Normalized(Cross(forward, up));
        const Vector3 rowUp = facingKind == 1 ? Vector3::UnitY : up;
        SetRows(r, right, rowUp, Normalized(Cross(right, rowUp)));
    }
    Matrix4 scaling, translation, uniform;
    Matrix4::Scaling(scaling, s.x, s.y, s.z);
    Matrix4::Translation(translation, offset);
    Matrix4::Scaling(uniform, u, u, u);
    // The agent's position goes into the last matrix, so u scales the shape and the offset but not
    // the position itself.
    uniform(3, 0) = agentWorld.mTrans.x;
    uniform(3, 1) = agentWorld.mTrans.y;
    uniform(3, 2) = agentWorld.mTrans.z;
    mWorldMatrix = scaling * r * translation * uniform;
}

void K3EffectMatricesInterface::SetFog(const Color& color, float start, float end) {
    mFogColor = color;
    mFogStart = start;
    mFogEnd = end;
}

void K3EffectMatricesInterface::CopyFog(const K3EffectMatricesInterface& other) {
    SetFog(other.mFogColor, other.mFogStart, other.mFogEnd);
}

void K3EffectMatricesInterface::SetWorldTransform(const Vector3& translation, const Quaternion& rotation,
                                                  const Vector3& scale) {
    Matrix4::ComposeNonUniform(mWorldMatrix, scale, rotation, translation);
}

Matrix4 K3EffectMatricesInterface::GetViewMatrix() const { return mpCamera ? mpCamera->GetViewMatrix() : Matrix4(); }

Matrix4 K3EffectMatricesInterface::GetPositionMatrix() const {
    Matrix4 m;
    Matrix4::Scaling(m, mPositionScale, mPositionScale, mPositionScale);
    m(3, 0) = m(3, 1) = m(3, 2) = mPositionOffset;
    return m;
}

void K3EffectMatricesInterface::UpdateKey() {
    mKey = uint32_t(reinterpret_cast<uintptr_t>(this));
    // The default start of 1 and end of 0 mean no fog, while an equal start and end still count as
    // fog.
    mFeatures = mFogEnd >= mFogStart ? kFeatureFog : 0u;
}

void K3EffectSkinningInterface::ApplyTo(K3Effect* effect, K3EffectParameterInterface* previous) {
    if (effect)
        effect->ApplySkinning(this, previous);
}

void K3EffectSkinningInterface::Fill(LinearHeap& heap, const Transform* boneTransforms, const Matrix4* boneMatrices,
                                     int32_t boneArrayCount, const int32_t* boneList, int32_t count,
                                     const Vector3& scale, const Transform& local, bool applyLocal) {
    // Cleared first so that each early return leaves a block without bones, which UploadSkinning
    // then skips.
    mpBoneRows = nullptr;
    mBoneCount = 0;
    // The cap keeps the int32 byte count in range: 48 bytes times 2^20 bones is 50,331,648.
    if (count <= 0 || !boneList || count > (1 << 20))
        return;
    auto* rows = static_cast<float*>(heap.Alloc(int32_t(12 * sizeof(float)) * count, 16));
    if (!rows)
        return;
    // The loop below skips bones that are out of range or have no source array, and their rows
    // must read as zero.
    std::memset(rows, 0, size_t(12 * sizeof(float)) * size_t(count));
    mpBoneRows = rows;
    mBoneCount = count;
    const Vector3 d = scale - Vector3::One;
    // A scale of (1.00005, 1, 1) gives 2.5e-9 and counts as one; (1.001, 1, 1) gives 1e-6 and
    // forces the rebuild.
    const bool ready = LengthSquared(d) < 1e-8f && !applyLocal;
    Matrix4 l;
    Matrix4::FromRotationTranslation(l, local.mRot, local.mTrans);
    for (int32_t i = 0; i < count; ++i) {
        int32_t bone = boneList[i];
        if (bone < 0 || bone >= boneArrayCount)
            continue;
        if (ready) {
            if (boneMatrices)
                WriteBoneRows(rows + 12 * i, boneMatrices[bone]);
        } else if (boneTransforms) {
            Matrix4 m;
            Matrix4::ComposeNonUniform(m, scale, boneTransforms[bone].mRot, boneTransforms[bone].mTrans);
            // The local transform acts on the vertex before the bone does. It also goes in when
            // only the scale forced the rebuild, whatever applyLocal says.
            WriteBoneRows(rows + 12 * i, l * m);
        }
    }
}

void K3EffectSkinningInterface::UpdateKey() { mKey = uint32_t(reinterpret_cast<uintptr_t>(this)); }

void UploadSkinning(K3Effect* effect, const K3EffectParameters& needed, K3EffectParameterInterface* interface,
                    K3EffectParameterInterface*) {
    if (!effect || !interface)
        return;
    const auto& s = *static_cast<const K3EffectSkinningInterface*>(interface);
    if (s.mBoneCount >= 1 && s.mpBoneRows && needed.Test(kParamSkinningMatrices))
        effect->SetVectorArrayParameter(kParamSkinningMatrices, 3 * s.mBoneCount, s.mpBoneRows);
}

void UploadMatrices(K3Effect* effect, const K3EffectParameters& needed, K3EffectParameterInterface* interface,
                    K3EffectParameterInterface* previous) {
    if (!effect || !interface)
        return;
    const auto& m = *static_cast<const K3EffectMatricesInterface*>(interface);
    const auto* p = static_cast<const K3EffectMatricesInterface*>(previous);
    bool worldChanged = true, cameraChanged = true, fogChanged = true;
    if (p) {
        worldChanged = std::memcmp(&m.mWorldMatrix, &p->mWorldMatrix, sizeof(Matrix4)) != 0;
        // Cameras are compared by address, so a camera has to keep its view and projection between
        // two blocks applied in succession.
        cameraChanged = m.mpCamera != p->mpCamera;
        fogChanged = !SameFog(m, *p);
    } else if (needed.Test(kParamViewport) || needed.Test(kParamBackbufferParams)) {
        // The viewport depends on no field of the block, so it is sent only when there is no
        // previous block. It goes up as fractions of the window: an x of 320 in a width of 1280
        // gives 0.25.
        int32_t w = 0, h = 0;
        RenderDevice::GetWindowSize(w, h);
        const float fw = float(w), fh = float(h);
        const ViewportRegion v = RenderDevice::GetViewport();
        SetNeededVector(effect, needed, kParamViewport, float(v.mX) / fw, float(v.mY) / fh, float(v.mWidth) / fw,
                        float(v.mHeight) / fh);
        SetNeededVector(effect, needed, kParamBackbufferParams, 1.0f / fw, 1.0f / fh, 0.0f, 0.0f);
    }

    Camera* camera = m.mpCamera;
    const Matrix4 view = camera ? camera->GetViewMatrix() : Matrix4();
    const Matrix4 projection = camera ? camera->GetProjectionMatrix() : Matrix4();
    if (worldChanged || cameraChanged) {
        if (needed.Test(kParamWorldViewMatrix) || needed.Test(kParamWorldViewProjectionMatrix) ||
            needed.Test(kParamTransposeWorldViewZ)) {
            const Matrix4 wv = m.mWorldMatrix * view;
            SetNeededMatrix(effect, needed, kParamWorldViewMatrix, wv);
            // The third column of world-view: its dot product with (x, y, z, 1) is the view-space
            // depth.
            SetNeededVector(effect, needed, kParamTransposeWorldViewZ, wv(0, 2), wv(1, 2), wv(2, 2), wv(3, 2));
            if (needed.Test(kParamWorldViewProjectionMatrix)) {
                // The turn comes after the projection, so it rotates the finished picture and not
                // the scene.
                const Matrix4 wvp = wv * (projection * OrientationMatrix(m.mOrientationMode));
                effect->SetMatrixParameter(kParamWorldViewProjectionMatrix, &wvp);
            }
        }
        SetNeededMatrix(effect, needed, kParamWorldViewProjectionMatrixPrev, m.mPrevWorldViewProjection);
        // The camera position is found through the inverse, so a need for either one computes and
        // sets both.
        if (needed.Test(kParamInvWorldMatrix) || needed.Test(kParamCameraPosition)) {
            const Matrix4 inverse = Matrix4::Inverse(m.mWorldMatrix);
            effect->SetMatrixParameter(kParamInvWorldMatrix, &inverse);
            const Vector3 eye = camera ? camera->GetWorldTransform().mTrans : Vector3();
            const Vector3 local = inverse.TransformPoint(eye);
            const float position[4] = {local.x, local.y, local.z, 1.0f};
            effect->SetVectorParameter(kParamCameraPosition, position);
        }
    }
    if (worldChanged) {
        if (needed.Test(kParamEnvMapMatrix0)) {
            Matrix4 w = m.mWorldMatrix, s;
            // Without its translation the matrix acts on directions. The scaling and offset then
            // map -1..1 to 0..1 with y flipped: y = 1 becomes 0 and y = -1 becomes 1.
            w(3, 0) = w(3, 1) = w(3, 2) = 0.0f;
            Matrix4::Scaling(s, 0.5f, -0.5f, 0.0f);
            s(3, 0) = 0.5f, s(3, 1) = 0.5f;
            const Matrix4 e = w * s;
            SetNeededVector(effect, needed, kParamEnvMapMatrix0, e(0, 0), e(0, 1), e(1, 0), e(1, 1));
            SetNeededVector(effect, needed, kParamEnvMapMatrix1, e(2, 0), e(2, 1), e(3, 0), e(3, 1));
        }
        SetNeededMatrix(effect, needed, kParamWorldMatrix, m.mWorldMatrix);
    }
    if (cameraChanged) {
        SetNeededMatrix(effect, needed, kParamViewMatrix, view);
        if (needed.Test(kParamInvViewMatrix)) {
            const Matrix4 inverse = Matrix4::Inverse(view);
            effect->SetMatrixParameter(kParamInvViewMatrix, &inverse);
        }
        SetNeededMatrix(effect, needed, kParamProjectionMatrix, projection);
        if (camera && needed.Test(kParamCameraParams)) {
            float horizontal = 0.0f, vertical = 0.0f;
            camera->GetFieldOfView(horizontal, vertical);
            const float farClip = camera->GetFarClip();
            // The height and width of the view plane at distance 1: an angle of 90 degrees gives 2
            // * tan(45 degrees) = 2.
            SetNeededVector(effect, needed, kParamCameraParams, 2.0f * std::tan(vertical * 0.5f),
                            2.0f * std::tan(horizontal * 0.5f), farClip, 1.0f / farClip);
        }
    }
    if (fogChanged) {
        const float range = m.mFogEnd - m.mFogStart;
        // Start 10 and end 60 give 1 / 50 = 0.02. A zero, tiny or negative range takes the fixed
        // large value, which avoids the division.
        SetNeededVector(effect, needed, kParamFogParams, m.mFogStart, range > 1e-6f ? 1.0f / range : 1000000.0f, 0.0f,
                        0.0f);
        SetNeededVector(effect, needed, kParamFogColor, m.mFogColor.r, m.mFogColor.g, m.mFogColor.b, m.mFogColor.a);
    }
    SetNeededFloat(effect, needed, kParam2DShadowNear, m.m2DShadowNear);
    SetNeededFloat(effect, needed, kParam2DShadowFar, m.m2DShadowFar);
}
