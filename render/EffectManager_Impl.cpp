/*
 * Supplies effect binaries in two ways. The ES 2 implementation composes a file name from the
 * variant and returns a handle for it, while the ES 1.1 one keeps a linked list with one in-memory
 * binary per pair of type and features, adding a node on the first request. The nodes own their
 * binaries until the destructor frees them. Both lookups rely on the caller for a valid type and a
 * normalised mask.
 */
#include "render/EffectManager_Impl.h"

#include "core/ConsoleGuards.h"
#include "meta/TypeDescription.h"
#include "render/GlApi.h"
#include "render/K3EffectBinary.h"
#include "render/K3FixedFunctionEffect.h"
#include "meta/resource/HandleObjectInfo.h"

// The type indexes the name array unchecked, and that array must be filled already. Text without
// features at quality 1 asks for "Text_QLo" plus a dot and the extension.
Handle<K3EffectBinary> K3EffectManagerFXBImpl::GetEffectBinary(int32_t type, uint32_t features, int32_t quality) {
    TypeDescription* description = ::GetTypeDescription<K3EffectBinary>();
    String name = String::FromCString(EffectManager::mEffectNames[type]);
    String file = BuildEffectVariantName(name, features, quality);
    file += ".";
    file += description->mpExtension;
    Handle<K3EffectBinary> handle;
    handle.HandleBase::SetObject(file, description);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    // A loaded or already found binary is not asked for again: lookups run every draw.
    bool exists = info && (info->GetObject() || info->HasFlag(HandleObjectInfo::eExists) || info->CheckExists());
    // Nothing here remembers a miss, so the next request for the same file checks again.
    if (!exists)
        ConsoleReport(kConsoleLevelError, nullptr, "effect binary \"%s\" not found", file.c_str());
    return handle;
}

// Needs a current context. Light 0 starts with white diffuse and specular colours in OpenGL ES
// 1.1, so the zeroes matter although every light is also switched off.
bool K3EffectManagerFFImpl_GL::Initialize() {
    static const GLfloat kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    GL::Enable(GL_RESCALE_NORMAL);
    GL::LightModelf(GL_LIGHT_MODEL_TWO_SIDE, 0.0f);
    GL::LightModelfv(GL_LIGHT_MODEL_AMBIENT, kZero);
    GL::Materialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, kZero);
    GL::Materialfv(GL_FRONT_AND_BACK, GL_SPECULAR, kZero);
    GL::Materialfv(GL_FRONT_AND_BACK, GL_EMISSION, kZero);
    GL::Materialf(GL_FRONT_AND_BACK, GL_SHININESS, 0.0f);
    GLint lights = 0;
    GL::GetIntegerv(GL_MAX_LIGHTS, &lights);
    for (GLint i = 0; i < lights; ++i) {
        const GLenum light = GLenum(GL_LIGHT0 + i);
        GL::Disable(light);
        // A cutoff of 180 degrees makes the light shine in all directions instead of a cone.
        GL::Lightf(light, GL_SPOT_CUTOFF, 180.0f);
        GL::Lightfv(light, GL_AMBIENT, kZero);
        GL::Lightfv(light, GL_DIFFUSE, kZero);
        GL::Lightfv(light, GL_SPECULAR, kZero);
    }
    return true;
}

// Requests at quality 0 and 1 share a node when their normalised masks are equal.
Handle<K3EffectBinary> K3EffectManagerFFImpl_GL::GetEffectBinary(int32_t type, uint32_t features, int32_t) {
    for (Node* node = mpHead; node; node = node->mpNext) {
        if (node->mpBinary->mEffectType == type && node->mpBinary->mEffectFeatures == features)
            return node->mhBinary;
    }
    auto* binary = new K3EffectBinary(type, features, kEffectQualityFixedFunction);
    HandleObjectInfo* info = HandleObjectInfo::Create(String(), ::GetTypeDescription<K3EffectBinary>(), binary);
    // No record holds the binary and no node exists yet, so it is freed here and the list stays
    // unchanged.
    if (!info) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryRender, "effect type %d: no handle record left", type);
        delete binary;
        return Handle<K3EffectBinary>();
    }
    auto* node = new Node();
    node->mpBinary = binary;
    node->mhBinary.CopyFromInfoPointer(info);
    binary->SetOwnerInfo(node->mhBinary);
    // The first node becomes both head and tail.
    node->mpPrev = mpTail;
    if (mpTail)
        mpTail->mpNext = node;
    else
        mpHead = node;
    mpTail = node;
    ++mCount;
    return node->mhBinary;
}

K3Effect* K3EffectManagerFFImpl_GL::CreateEffect(int32_t type, int32_t, uint32_t features, uint32_t variance) {
    return CreateFixedFunctionEffect(type, features, variance);
}

void K3EffectManagerFFImpl_GL::BeginFrame() { K3FFEffect_GL::BeginFrame(); }

K3EffectManagerFFImpl_GL::~K3EffectManagerFFImpl_GL() {
    while (Node* node = mpHead) {
        mpHead = node->mpNext;
        // The record outlives the binary until its count is swept: it must not point at it.
        if (HandleObjectInfo* info = node->mhBinary.GetHandleObjectInfo())
            info->SetObject(nullptr);
        node->mhBinary.Clear();
        // Freed through the raw pointer, because the emptied record and cleared handle no longer
        // lead to the binary.
        delete node->mpBinary;
        delete node;
    }
    mpTail = nullptr;
    mCount = 0;
}
