/*
 * Draws vertex arrays through the OpenGL ES 1.1 fixed-function pipeline. BeginPass selects a pass;
 * Draw then applies the parameter interfaces that pass needs, sets the merged render state, binds
 * the streams and issues the primitives. The projection last loaded and the streams last bound are
 * remembered in file-level variables shared by all these effects, so repeated GL calls are
 * skipped. BeginFrame must therefore run before cameras with changed projections are used, and
 * ForgetBinding or End must drop the stream record when the GL binding no longer matches it.
 */
#include "render/K3FixedFunctionEffect.h"

#include "core/Matrix4.h"
#include "render/EffectManager.h"
#include "render/GlApi.h"
#include "render/K3EffectMatricesInterface.h"
#include "render/K3IndexBuffer.h"
#include "render/K3RenderInst.h"
#include "render/K3VertexArray.h"
#include "render/K3VertexBuffer.h"
#include "render/RenderDevice.h"
#include "scene/Camera.h"

#include <cstdint>

namespace {

constexpr int32_t kStreamColor = 5;

// The camera pointer alone cannot show that a projection is loaded, because null is a valid camera
// here; the flag tells the two cases apart.
Camera* gpProjectionCamera = nullptr;
bool gbProjectionLoaded = false;
// A null array means no binding is known. An array with object 0 means its streams were set
// directly as client arrays; a nonzero object means that vertex array object is bound.
K3VertexArray* gpBoundArray = nullptr;
uint32_t gBoundStreamFlags = 0;
uint32_t gBoundObject = 0;

// Drops the record without any GL call; undoing the binding itself is the caller's task.
void ForgetBoundPair() {
    gpBoundArray = nullptr;
    gBoundStreamFlags = 0;
    gBoundObject = 0;
}

// The render orientation's turn of the projected picture (rows of its 2x2 part).
Matrix4 FixedFunctionOrientation() {
    Matrix4 o;
    switch (RenderDevice::GetRenderOrientation()) {
    case 1:
        // With row vectors this sends (x, y) to (y, -x), so (1, 0) lands on (0, -1). Case 3 is the
        // opposite quarter turn and case 2 the half turn.
        o(0, 0) = 0.0f, o(0, 1) = -1.0f, o(1, 0) = 1.0f, o(1, 1) = 0.0f;
        break;
    case 2:
        o(0, 0) = -1.0f, o(0, 1) = 0.0f, o(1, 0) = 0.0f, o(1, 1) = -1.0f;
        break;
    case 3:
        o(0, 0) = 0.0f, o(0, 1) = 1.0f, o(1, 0) = -1.0f, o(1, 1) = 0.0f;
        break;
    default:
        break;
    }
    return o;
}

} // namespace

// Matrix4 is row-major with row vectors; read column-major by GL it is the transpose, which is the
// same transform for GL's column vectors, so matrices load as they are.
static_assert(sizeof(Matrix4) == 16 * sizeof(float));

// ---- K3FFVertexArrayEffectData_GL ----------------------------------------------------------------

const Symbol& K3FFVertexArrayEffectData_GL::GetKindTag() {
    // Built on first use and then shared, so entries are created and searched for with the same
    // tag.
    static const Symbol sKind("K3FFVertexArrayEffectData_GL");
    return sKind;
}

K3FFVertexArrayEffectData_GL::~K3FFVertexArrayEffectData_GL() {
    if (mVertexArrayObject == 0)
        return;
    // GL binds 0 when the bound object goes; a later array at the same address must bind anew.
    if (mVertexArrayObject == gBoundObject)
        ForgetBoundPair();
    GL::DeleteVertexArraysOES(1, &mVertexArrayObject);
}

// ---- K3FFEffect_GL -------------------------------------------------------------------------------

K3FFEffect_GL::K3FFEffect_GL(int32_t effectType, uint32_t features, uint32_t variance)
    : K3Effect(effectType, variance), mFeatures(features) {}

K3FFEffect_GL::~K3FFEffect_GL() {
    mpCurrentPass = nullptr;
    mPasses.clear();
}

K3FFEffect_GL::Pass& K3FFEffect_GL::AddPass() {
    // Grows by four while small, then doubles.
    if (mPasses.size() == mPasses.capacity())
        mPasses.reserve(mPasses.size() < 5 ? mPasses.size() + 4 : mPasses.size() * 2);
    // Growing the vector moves the passes, so a current-pass pointer would dangle. For the same
    // reason the returned reference holds only until the next AddPass.
    mpCurrentPass = nullptr;
    return mPasses.emplace_back();
}

// Pass parameters should be set through here: Draw reads the mask, which would go stale if the
// parameters were changed alone.
void K3FFEffect_GL::SetPassParameters(Pass& pass, const K3EffectParameters& parameters) {
    pass.mParameters = parameters;
    pass.mNeededInterfaces = GetParameterInterfaceMask(parameters);
}

const K3FFEffect_GL::Pass* K3FFEffect_GL::GetPass(int32_t index) const {
    // The unsigned cast turns a negative index into a huge one, so a single comparison rejects
    // both ends of the range.
    return uint32_t(index) < mPasses.size() ? &mPasses[size_t(index)] : nullptr;
}

// The projection is remembered by camera pointer, so a camera whose projection changed looks the
// same as before. Clearing the record makes the next ApplyMatrices load it again.
void K3FFEffect_GL::BeginFrame() {
    gpProjectionCamera = nullptr;
    gbProjectionLoaded = false;
}

void K3FFEffect_GL::ForgetBinding() { ForgetBoundPair(); }
K3VertexArray* K3FFEffect_GL::GetBoundArray() { return gpBoundArray; }
uint32_t K3FFEffect_GL::GetBoundStreamFlags() { return gBoundStreamFlags; }

void K3FFEffect_GL::End() {
    EndPassStates();
    // The record tells how the streams were bound and so how to undo them. It has to be cleared
    // after this test, not before.
    if (gBoundObject != 0)
        GL::BindVertexArrayOES(0);
    else if (gpBoundArray)
        DisableClientArrays();
    ForgetBoundPair();
}

// An index out of range returns before anything changes, so an earlier pass stays current.
void K3FFEffect_GL::BeginPass(int32_t pass) {
    if (uint32_t(pass) >= mPasses.size())
        return;
    mpCurrentPass = &mPasses[size_t(pass)];
    mCurrentPassIndex = pass;
    // These resets come before BeginPassStates, so what that call sets up for the pass is not
    // overwritten.
    mConstantAlpha = 1.0f;
    mbPositionDecoded = false;
    BeginPassStates(pass);
}

void K3FFEffect_GL::EndPass() {
    mpCurrentPass = nullptr;
    mCurrentPassIndex = -1;
}

void K3FFEffect_GL::SetConstantAlpha(float alpha) {
    // Any alpha other than 1 also makes Draw leave out the colour stream, since GL uses the
    // current colour only while the colour array is disabled.
    if (alpha == mConstantAlpha)
        return;
    mConstantAlpha = alpha;
    GL::Color4f(1.0f, 1.0f, 1.0f, alpha);
}

void K3FFEffect_GL::ApplyMatrices(K3EffectParameterInterface* interface, K3EffectParameterInterface*) {
    if (!interface)
        return;
    // Only the matrices block calls this, with itself.
    auto& matrices = static_cast<K3EffectMatricesInterface&>(*interface);
    Camera* camera = matrices.mpCamera;
    if (camera != gpProjectionCamera || !gbProjectionLoaded) {
        gpProjectionCamera = camera;
        gbProjectionLoaded = true;
        // The orientation is multiplied on the right, so it turns the picture after projection.
        // Without a camera, a default matrix stands in for the projection.
        const Matrix4 projection = (camera ? camera->GetProjectionMatrix() : Matrix4()) * FixedFunctionOrientation();
        GL::MatrixMode(GL_PROJECTION);
        GL::LoadMatrixf(projection.mData);
    }
    mObjectModelView = matrices.GetWorldMatrix() * matrices.GetViewMatrix();
    // A scale other than 1 or an offset other than 0 means stored positions must be decoded. The
    // decoding matrix goes on the left so that it acts on the raw vertex first.
    mbPositionDecoded = matrices.mPositionScale != 1.0f || matrices.mPositionOffset != 0.0f;
    mModelView = mbPositionDecoded ? matrices.GetPositionMatrix() * mObjectModelView : mObjectModelView;
    GL::MatrixMode(GL_MODELVIEW);
    GL::LoadMatrixf(mModelView.mData);
}

// Loads the matrix without the position decoding, for work given in plain object space. False
// means that matrix is already the loaded one; only after true does the caller need
// RestoreModelView.
bool K3FFEffect_GL::LoadObjectModelView() {
    if (!mbPositionDecoded)
        return false;
    GL::MatrixMode(GL_MODELVIEW);
    GL::LoadMatrixf(mObjectModelView.mData);
    return true;
}

void K3FFEffect_GL::RestoreModelView() {
    GL::MatrixMode(GL_MODELVIEW);
    GL::LoadMatrixf(mModelView.mData);
}

void K3FFEffect_GL::SetVertexStreamPointer(int32_t kind, int32_t count, uint32_t glType, int32_t stride,
                                           const void* pointer) {
    // ES 1.1 takes 2 to 4 position and texture-coordinate components.
    const bool countOk = count >= 2 && count <= 4;
    // Kinds 0 and 12 both feed the position pointer, and kinds 1 and 9 feed texture units 0 and 1.
    switch (kind) {
    case 0:
    case 12:
        if (!countOk)
            return;
        GL::EnableClientState(GL_VERTEX_ARRAY);
        GL::VertexPointer(count, glType, stride, pointer);
        break;
    case 1:
    case 9:
        if (!countOk)
            return;
        GL::ClientActiveTexture(kind == 1 ? GL_TEXTURE0 : GL_TEXTURE1);
        GL::EnableClientState(GL_TEXTURE_COORD_ARRAY);
        GL::TexCoordPointer(count, glType, stride, pointer);
        // Unit 0 is made active again because later texture-coordinate calls count on it.
        if (kind == 9)
            GL::ClientActiveTexture(GL_TEXTURE0);
        break;
    case 2:
        if (count == 3 || count == 4) {
            GL::EnableClientState(GL_NORMAL_ARRAY);
            // GL reads three components per normal and takes no count, so a fourth one is stepped
            // over by the stride.
            GL::NormalPointer(glType, stride, pointer);
        } else {
            GL::DisableClientState(GL_NORMAL_ARRAY);
            GL::Normal3f(0.0f, 0.0f, 1.0f);
        }
        break;
    case kStreamColor:
        // Just four unsigned bytes are taken as a colour stream. Any other format is replaced by a
        // constant white with alpha 0.5.
        if (count == 4 && glType == GL_UNSIGNED_BYTE) {
            GL::EnableClientState(GL_COLOR_ARRAY);
            GL::ColorPointer(4, GL_UNSIGNED_BYTE, stride, pointer);
        } else {
            GL::DisableClientState(GL_COLOR_ARRAY);
            GL::Color4f(1.0f, 1.0f, 1.0f, 0.5f);
        }
        break;
    default:
        break;
    }
}

void K3FFEffect_GL::SetConstantAttribute(int32_t kind, int32_t count, const float* values) {
    if (!values)
        return;
    // A single value is an alpha over white: 0.25 gives (1, 1, 1, 0.25). Combinations not listed
    // here are ignored.
    if (kind == kStreamColor && count == 1)
        GL::Color4f(1.0f, 1.0f, 1.0f, values[0]);
    else if (kind == kStreamColor && count == 4)
        GL::Color4f(values[0], values[1], values[2], values[3]);
    else if (kind == 2 && count == 3)
        GL::Normal3f(values[0], values[1], values[2]);
}

void K3FFEffect_GL::DisableClientArrays() {
    GL::DisableClientState(GL_VERTEX_ARRAY);
    GL::DisableClientState(GL_NORMAL_ARRAY);
    GL::DisableClientState(GL_COLOR_ARRAY);
    // Unit 1 is handled first so that unit 0 is the active one on return.
    GL::ClientActiveTexture(GL_TEXTURE1);
    GL::DisableClientState(GL_TEXTURE_COORD_ARRAY);
    GL::ClientActiveTexture(GL_TEXTURE0);
    GL::DisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// A stream without a GL buffer is left out: its offset would be read as a client pointer.
void K3FFEffect_GL::SetUpStreams(K3VertexArray* array, uint32_t streamFlags) {
    // The index buffer binding is part of a vertex array object's state, so an object being
    // recorded keeps it. Without an index buffer, 0 is bound to clear an earlier one.
    K3IndexBuffer* indices = array->GetIndexBuffer();
    GL::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices ? indices->GetGLBuffer() : 0);
    for (int32_t kind = 0; kind < K3VertexArray::kStreamKindCount; ++kind) {
        K3VertexBuffer* buffer = array->GetVertexBuffer(kind);
        // Bit n of the flags enables kind n: 0x21 selects kinds 0 and 5.
        if (!buffer || !((streamFlags >> kind) & 1u) || buffer->GetGLBuffer() == 0)
            continue;
        const K3VertexComponent& component = buffer->GetComponent(kind);
        GL::BindBuffer(GL_ARRAY_BUFFER, buffer->GetGLBuffer());
        // While a buffer is bound, GL reads the pointer argument as a byte offset into it, hence
        // the cast of the component's offset.
        SetVertexStreamPointer(kind, int32_t(component.mCount), component.GetGLType(), buffer->GetVertSize(),
                               reinterpret_cast<const void*>(uintptr_t(component.mOffset)));
    }
    // Each pointer call has already captured its buffer, so unbinding here does not affect the
    // streams.
    GL::BindBuffer(GL_ARRAY_BUFFER, 0);
}

// A context that lists vertex array objects but cannot make one (Mesa's ES 1.1 raises an error and
// leaves the name 0) gets an entry without an object: binding it sets the client arrays directly.
K3FFVertexArrayEffectData_GL* K3FFEffect_GL::FindOrCreateVertexArrayData(K3VertexArray* array, uint32_t streamFlags) {
    // Entries are looked up by tag and flags, so one array can have several, for example with and
    // without its colour stream.
    if (!array)
        return nullptr;
    // Only fixed-function entries carry this tag.
    if (K3VertexArrayEffectData* found = array->FindEffectData(K3FFVertexArrayEffectData_GL::GetKindTag(), streamFlags))
        return static_cast<K3FFVertexArrayEffectData_GL*>(found);
    // The shader path's binding cache must not believe its object is still bound.
    K3VertexArrayEffectData_GL::Unbind();
    auto* entry = new K3FFVertexArrayEffectData_GL(streamFlags);
    if (HasGlExtension("GL_OES_vertex_array_object")) {
        GL::GenVertexArraysOES(1, &entry->mVertexArrayObject);
        // The refusal's error belongs to this probe, not to the caller's draw.
        if (entry->mVertexArrayObject == 0)
            GL::GetError();
    }
    if (entry->mVertexArrayObject != 0) {
        GL::BindVertexArrayOES(entry->mVertexArrayObject);
        SetUpStreams(array, streamFlags);
        // Unbinding keeps later buffer and pointer calls from altering the recorded object.
        GL::BindVertexArrayOES(0);
    }
    // Recording has left object 0 bound, so the remembered pair no longer holds and BindStreams
    // has to bind anew.
    ForgetBoundPair();
    array->InsertEffectData(entry);
    return entry;
}

void K3FFEffect_GL::BindStreams(K3VertexArray* array, uint32_t streamFlags) {
    if (array == gpBoundArray && streamFlags == gBoundStreamFlags)
        return;
    // The entry is used unchecked, so the array must not be null; Draw returns early for an
    // instance without one.
    K3FFVertexArrayEffectData_GL* entry = FindOrCreateVertexArrayData(array, streamFlags);
    if (entry->mVertexArrayObject != 0) {
        GL::BindVertexArrayOES(entry->mVertexArrayObject);
    } else {
        // Client array calls change whichever object is bound, so a bound one must be released
        // before the arrays are set directly.
        if (gBoundObject != 0)
            GL::BindVertexArrayOES(0);
        // SetUpStreams skips streams that are absent or not selected, so arrays left enabled by an
        // earlier draw have to be switched off first.
        DisableClientArrays();
        SetUpStreams(array, streamFlags);
    }
    gpBoundArray = array;
    gBoundStreamFlags = streamFlags;
    gBoundObject = entry->mVertexArrayObject;
}

void K3FFEffect_GL::Draw(K3RenderInst& instance) {
    if (!mpCurrentPass || !instance.mpVertexArray)
        return;
    const Pass& pass = *mpCurrentPass;
    // Comes before the stream choice, so a constant alpha set while the interfaces are applied is
    // seen below.
    EffectManager::ApplyParameterInterfacesFixedFunction(this, instance, pass.mNeededInterfaces);
    RenderDevice::SetRenderState(K3RenderStateBlock::Merge(instance.mState, pass.mStateBlock, pass.mStateMask));
    uint32_t streams = pass.mStreamFlags;
    // Flags of 0x23 become 0x03 here, which also selects a separate entry for the same array.
    if (mConstantAlpha != 1.0f)
        streams &= ~(1u << kStreamColor);
    BindStreams(instance.mpVertexArray, streams);
    DrawPrimitives(instance, instance.GetIndexBuffer());
}

// Returns a new object that the caller takes over, or null for a type without a fixed-function
// version, which the caller must handle.
K3FFEffect_GL* CreateFixedFunctionEffect(int32_t type, uint32_t features, uint32_t variance) {
    switch (type) {
    case 0:
        return new K3FFEffectMesh_GL(type, features, variance);
    case 3:
        return new K3FFEffectText_GL(type, features, variance);
    case 15:
        return new K3FFEffectPreZ_GL(type, features, variance);
    case 16:
        return new K3FFEffectPreZAlphaTest_GL(type, features, variance);
    default:
        return nullptr;
    }
}

// Solves 1 / (1 + a * d * d) = k for a at d = range. With range 10 and k 0.1 the result is 0.9 /
// 10 = 0.09, and at distance 10 the falloff is 1 / (1 + 9) = 0.1.
float FixedFunctionFalloff(float range, float k) {
    const float denominator = k * range * range;
    // Written as a negated test so that NaN is caught along with zero and negative values; the
    // result 0 means no falloff.
    if (!(denominator > 0.0f))
        return 0.0f;
    return (1.0f - k) / denominator;
}
