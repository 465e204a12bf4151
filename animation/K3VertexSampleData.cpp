/*
 * Manages reference-counted blocks of per-vertex elements, the arithmetic on them, and the samples
 * that share them by copy-on-write. A sample's operation first holds an extra reference on its
 * source and then asks MakeWritable for a private block; the static block functions do the float
 * work on that. Storage goes back through the allocator recorded in the block, so each path that
 * falls back from temporary to heap memory must update that record. The descriptions at the end
 * connect blocks and samples to serialisation, and samples to the animation mixers.
 */
#include "animation/K3VertexSampleData.h"

#include "animation/AnimationMixer.h"
#include "core/FixedSizePool.h"
#include "core/PoolTable.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

// Create places the struct in a pool slot of fixed size. A member that makes the struct outgrow
// the slot stops the build here instead of overrunning the neighbouring slot at run time.
static_assert(sizeof(K3VertexSampleDataBase) <= kPoolElementSizeK3VertexSampleDataBase, "pool element size");

IK3Allocator* GetK3SampleHeapAllocator() {
    static K3HeapAllocator allocator;
    return &allocator;
}

// There is one instance, so its address identifies it: AllocateStorage compares a block's
// allocator with this pointer to decide whether the heap fallback applies.
IK3Allocator* GetK3SampleTempAllocator() {
    static K3FastTempAllocator allocator;
    return &allocator;
}

namespace {

// Three 4-byte floats. The arithmetic below walks storage as one flat float array, three entries
// per vertex, so a block with another element size must be turned away before the cast.
constexpr int32_t kVertexElementSize = 12;

// Storage of `bytes` from the block's allocator; a temporary allocator that cannot serve hands the
// block over to the heap (its old storage, temporary, needs no freeing).
uint8_t* AllocateStorage(K3VertexSampleDataBase& block, int64_t bytes, bool& movedToHeap) {
    movedToHeap = false;
    // Null is returned for zero bytes as well as for failure, so callers test the byte count
    // themselves before they treat null as an error.
    if (bytes <= 0 || bytes > INT32_MAX || !block.mpAllocator)
        return nullptr;
    auto* storage = static_cast<uint8_t*>(block.mpAllocator->Alloc(int(bytes)));
    if (!storage && block.mpAllocator == GetK3SampleTempAllocator()) {
        storage = static_cast<uint8_t*>(GetK3SampleHeapAllocator()->Alloc(int(bytes)));
        // The move is only reported. The block keeps its old allocator for now because Resize
        // still has to release the old storage through it; the caller records the heap afterwards.
        movedToHeap = storage != nullptr;
    }
    return storage;
}

// Grows the block to m elements when it holds fewer; false when it cannot.
bool GrowTo(K3VertexSampleDataBase* block, int32_t m) {
    // Never shrinks: elements past m stay as they are. Elements gained here start as zeros because
    // Resize clears new storage, and AddScaled and Lerp build on that.
    return block->mNumVerts >= m || K3VertexSampleDataBase::Resize(block, m);
}

bool IsVectorBlock(const K3VertexSampleDataBase* block) {
    return block && block->mVertSize == kVertexElementSize && block->mNumVerts > 0 && block->mpData;
}

} // namespace

// The single reference belongs to the caller, which is why the samples store the returned pointer
// without adding to the count. A negative element size becomes 0.
K3VertexSampleDataBase* K3VertexSampleDataBase::Create(IK3Allocator* allocator, int32_t vertSize) {
    void* memory =
        PoolTable::Get(ePoolK3VertexSampleDataBase).Alloc(sizeof(K3VertexSampleDataBase), "K3VertexSampleDataBase");
    if (!memory)
        return nullptr;
    auto* block = new (memory) K3VertexSampleDataBase;
    block->mpAllocator = allocator;
    block->mRefCount = 1;
    block->mVertSize = vertSize > 0 ? vertSize : 0;
    return block;
}

K3VertexSampleDataBase* K3VertexSampleDataBase::Clone(IK3Allocator* allocator, const K3VertexSampleDataBase& source) {
    K3VertexSampleDataBase* block = Create(allocator, source.mVertSize);
    if (!block)
        return nullptr;
    // The product is formed in 64 bits. With 12-byte elements, 200,000,000 vertices need
    // 2,400,000,000 bytes, which would overflow 32 bits; here AllocateStorage sees the real size
    // and refuses it.
    const int64_t bytes = int64_t(source.mNumVerts) * source.mVertSize;
    if (bytes > 0 && source.mpData) {
        bool movedToHeap = false;
        block->mpData = AllocateStorage(*block, bytes, movedToHeap);
        if (!block->mpData) {
            // Takes the new block's count from 1 to 0, which returns it to the pool. Its storage
            // pointer is still null, so nothing is freed through the allocator.
            ModifyRefCount(block, -1);
            return nullptr;
        }
        if (movedToHeap)
            block->mpAllocator = GetK3SampleHeapAllocator();
        memcpy(block->mpData, source.mpData, size_t(bytes));
        block->mNumVerts = source.mNumVerts;
    }
    return block;
}

void* K3VertexSampleDataBase::GetElement(K3VertexSampleDataBase* block, int32_t i) {
    if (!block || !block->mpData || i < 0 || i >= block->mNumVerts)
        return nullptr;
    return block->mpData + size_t(i) * size_t(block->mVertSize);
}

// The cast lets both overloads share one range check. The other overload only reads the block, and
// the result is const again on return.
const void* K3VertexSampleDataBase::GetElement(const K3VertexSampleDataBase* block, int32_t i) {
    return GetElement(const_cast<K3VertexSampleDataBase*>(block), i);
}

void K3VertexSampleDataBase::ModifyRefCount(K3VertexSampleDataBase* block, int32_t change) {
    if (!block)
        return;
    // The storage must go before the destructor runs, since both the allocator and the storage
    // pointer live inside the block. After a call that drops the last reference, the caller's
    // pointer is dangling.
    block->mRefCount += change;
    if (block->mRefCount > 0)
        return;
    if (block->mpData && block->mpAllocator)
        block->mpAllocator->Free(block->mpData);
    block->~K3VertexSampleDataBase();
    PoolTable::Get(ePoolK3VertexSampleDataBase).Free(block);
}

bool K3VertexSampleDataBase::Resize(K3VertexSampleDataBase* block, int32_t n) {
    if (!block || n < 0)
        return false;
    // With an unchanged count nothing is cleared or moved, so callers that overwrite everything,
    // such as LerpBetween, reuse the same storage from frame to frame.
    if (n == block->mNumVerts)
        return true;
    const int64_t bytes = int64_t(n) * block->mVertSize;
    if (bytes > INT32_MAX || !block->mpAllocator)
        return false;
    uint8_t* storage = nullptr;
    bool movedToHeap = false;
    // For n = 0 no storage is requested: the old one is released below and the block ends with a
    // null pointer and a count of 0.
    if (bytes > 0) {
        storage = AllocateStorage(*block, bytes, movedToHeap);
        if (!storage)
            return false;
        // Growing from 4 to 6 elements of 12 bytes clears 72 bytes and copies 48 over them, so the
        // last two elements stay zero.
        memset(storage, 0, size_t(bytes));
        const int32_t common = n < block->mNumVerts ? n : block->mNumVerts;
        if (common > 0 && block->mpData)
            memcpy(storage, block->mpData, size_t(common) * size_t(block->mVertSize));
    }
    // This has to come after the copy, which reads the old storage, and before the allocator is
    // switched, because the old storage belongs to the previous allocator.
    if (block->mpData)
        block->mpAllocator->Free(block->mpData);
    if (movedToHeap)
        block->mpAllocator = GetK3SampleHeapAllocator();
    block->mpData = storage;
    block->mNumVerts = n;
    return true;
}

void K3VertexSampleDataBase::AddScaled(K3VertexSampleDataBase* block, const K3VertexSampleDataBase* source, float x) {
    if (!block || !IsVectorBlock(source) || block->mVertSize != kVertexElementSize)
        return;
    const int32_t m = source->mNumVerts;
    if (!GrowTo(block, m))
        return;
    // Both pointers are taken after GrowTo, because growing replaces the storage and an earlier
    // pointer would refer to freed memory.
    auto* to = reinterpret_cast<float*>(block->mpData);
    const auto* from = reinterpret_cast<const float*>(source->mpData);
    for (int64_t i = 0; i < int64_t(m) * 3; ++i)
        to[i] += from[i] * x;
}

void K3VertexSampleDataBase::Lerp(K3VertexSampleDataBase* block, const K3VertexSampleDataBase* source, float x) {
    if (!block || !IsVectorBlock(source) || block->mVertSize != kVertexElementSize)
        return;
    const int32_t m = source->mNumVerts;
    if (!GrowTo(block, m))
        return;
    auto* to = reinterpret_cast<float*>(block->mpData);
    const auto* from = reinterpret_cast<const float*>(source->mpData);
    // With x = 0.25, a value of 2 and a source of 6 give 3. An element the block has just gained
    // starts at 0, so it becomes the source element times x.
    for (int64_t i = 0; i < int64_t(m) * 3; ++i)
        to[i] += (from[i] - to[i]) * x;
}

// False sends CopyThenLerp to its two-step route. All conditions are tested before the resize, and
// a failed resize changes nothing, so that route starts from an intact block. Unlike Lerp, this
// also shrinks a longer block to the sources' count.
bool K3VertexSampleDataBase::LerpBetween(K3VertexSampleDataBase* block, const K3VertexSampleDataBase* from,
                                         const K3VertexSampleDataBase* to, float x) {
    if (!block || !IsVectorBlock(from) || !IsVectorBlock(to) || from->mNumVerts != to->mNumVerts ||
        block->mVertSize != kVertexElementSize || block == from || block == to)
        return false;
    const int32_t m = from->mNumVerts;
    if (!Resize(block, m))
        return false;
    auto* out = reinterpret_cast<float*>(block->mpData);
    const auto* a = reinterpret_cast<const float*>(from->mpData);
    const auto* b = reinterpret_cast<const float*>(to->mpData);
    for (int64_t i = 0; i < int64_t(m) * 3; ++i)
        out[i] = a[i] + (b[i] - a[i]) * x;
    return true;
}

void K3VertexSampleDataBase::Normalize(K3VertexSampleDataBase* block) {
    if (!IsVectorBlock(block))
        return;
    auto* v = reinterpret_cast<float*>(block->mpData);
    for (int32_t i = 0; i < block->mNumVerts; ++i, v += 3) {
        const float s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        // The limit on the squared length means a length of 1e-10; dividing by anything shorter
        // could blow up the result. For (3, 0, 4) the sum is 25 and the scale 0.2, giving (0.6, 0,
        // 0.8). A NaN sum fails the test and the element stays.
        if (s - 1e-20f >= 0.0f) {
            const float scale = 1.0f / std::sqrt(s);
            v[0] *= scale, v[1] *= scale, v[2] *= scale;
        }
    }
}

int32_t K3VertexSampleDataBase::MetaSerialize(void* object, TypeDescription* description, MemberDescription* member,
                                              void* userData) {
    auto* block = static_cast<K3VertexSampleDataBase*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!block || !stream)
        return eOpFailed;
    if (stream->IsWriting()) {
        if (TypeRegistry::DefaultSerialize(object, description, member, stream) == eOpFailed)
            return eOpFailed;
        const int64_t bytes = int64_t(block->mNumVerts) * block->mVertSize;
        if (bytes > 0 && block->mpData)
            stream->WriteBytes(block->mpData, uint32_t(bytes));
        return stream->HasError() ? eOpFailed : eOpDone;
    }
    // The members land on the block itself, so its storage goes first.
    if (block->mpData && block->mpAllocator)
        block->mpAllocator->Free(block->mpData);
    // The count is cleared along with the pointer, so that a member read that fails early can't
    // leave the old count describing storage that is gone.
    block->mpData = nullptr;
    block->mNumVerts = 0;
    const int32_t result = TypeRegistry::DefaultSerialize(object, description, member, stream);
    const int64_t bytes = int64_t(block->mNumVerts) * block->mVertSize;
    // The count comes from the stream, so it is checked against the bytes left before memory is
    // requested: 1000 vertices need 12,000 remaining bytes. A count of 0 passes and leaves the
    // block empty.
    const bool sound = result != eOpFailed && !stream->HasError() && block->mNumVerts >= 0 &&
                       block->mVertSize == kVertexElementSize && bytes <= int64_t(stream->GetBytesLeft());
    bool movedToHeap = false;
    uint8_t* storage = sound && bytes > 0 ? AllocateStorage(*block, bytes, movedToHeap) : nullptr;
    if (!sound || (bytes > 0 && !storage)) {
        // The members already hold whatever was read, so they are put back to an empty block of
        // 12-byte elements that later calls can still grow.
        block->mNumVerts = 0;
        block->mVertSize = kVertexElementSize;
        stream->SetError();
        return eOpFailed;
    }
    if (movedToHeap)
        block->mpAllocator = GetK3SampleHeapAllocator();
    // Attached before the elements are read, so the block owns the storage and will release it
    // even when the read fails.
    block->mpData = storage;
    if (bytes > 0)
        stream->ReadBytes(storage, uint32_t(bytes));
    return stream->HasError() ? eOpFailed : eOpDone;
}

// ---- Samples ------------------------------------------------------------------------------------

template <class D, class A>
K3VertexSampleDataBase* K3VertexBufferSample<D, A>::MakeWritable(IK3Allocator* allocator) {
    // The allocator argument matters only for a new block or a clone. A block held by this sample
    // alone is returned as it is, whichever allocator it was made on.
    if (!mpData) {
        mpData = K3VertexSampleDataBase::Create(allocator, kElementSize);
    } else if (mpData->mRefCount >= 2) {
        K3VertexSampleDataBase* clone = K3VertexSampleDataBase::Clone(allocator, *mpData);
        // On failure the sample keeps its shared block. Its reference is given up only once the
        // clone exists, and the other holders keep the old block alive.
        if (!clone)
            return nullptr;
        K3VertexSampleDataBase::ModifyRefCount(mpData, -1);
        mpData = clone;
    }
    return mpData;
}

template <class D, class A>
void K3VertexBufferSample<D, A>::CopyInto(const K3VertexBufferSample& source) {
    if (source.mpData == mpData && mpData && mpData->mRefCount < 2)
        return;                              // already its own data
    // The extra reference raises the count of a shared block to at least 2, so GetWritableData
    // clones it and the resize can't discard the elements about to be copied.
    const K3VertexBufferSample keep(source); // the source may be this sample's shared block
    K3VertexSampleDataBase* block = GetWritableData();
    const int32_t n = keep.GetCount();
    if (!block || !K3VertexSampleDataBase::Resize(block, n))
        return;
    if (n > 0 && keep.mpData->mVertSize == block->mVertSize)
        memcpy(block->mpData, keep.mpData->mpData, size_t(n) * size_t(block->mVertSize));
}

template <class D, class A>
void K3VertexBufferSample<D, A>::LerpInto(const K3VertexBufferSample& source, float x) {
    // Moving fully from nothing to the source gives the source itself, so the block is shared
    // without copying. For a smaller x the new block grows from zeros: 0.5 gives half of each
    // source value.
    if (x > 0.999999f && !mpData) {
        AssignData(source);
        return;
    }
    const K3VertexBufferSample keep(source); // the source may share this sample's block
    K3VertexSampleDataBase::Lerp(GetWritableData(), keep.mpData, x);
}

template <class D, class A>
void K3VertexBufferSample<D, A>::CopyThenLerp(const K3VertexBufferSample& from, const K3VertexBufferSample& to,
                                              float x) {
    const K3VertexBufferSample keepFrom(from), keepTo(to); // either may share this sample's block
    K3VertexSampleDataBase* block = GetWritableData();
    if (K3VertexSampleDataBase::LerpBetween(block, keepFrom.mpData, keepTo.mpData, x))
        return;
    // Reached, for example, when the counts differ. With 4 elements in from and 6 in to, the copy
    // holds 4, the Lerp grows it to 6, and the last two become the to elements times x. With 3 in
    // to, the fourth keeps its from value.
    CopyInto(keepFrom);
    LerpInto(keepTo, x);
}

template <class D, class A>
void K3VertexBufferSample<D, A>::AccumulateInto(const K3VertexBufferSample& source, float x) {
    if (x > 0.999999f && !mpData) {
        AssignData(source);
        return;
    }
    // Calls add up to a weighted sum: 2 at weight 0.25 and then 6 at weight 0.75 give 0.5 + 4.5 =
    // 5. The extra reference keeps the source intact if it shares this sample's block.
    const K3VertexBufferSample keep(source);
    K3VertexSampleDataBase::AddScaled(GetWritableData(), keep.mpData, x);
}

template <class D, class A>
void K3VertexBufferSample<D, A>::AccumulateIntoTemp(const K3VertexBufferSample& source, float x) {
    // Sharing here makes no temporary block. The next accumulation finds the block shared, if the
    // source still holds it, and clones it into temporary memory before adding.
    if (x > 0.999999f && !mpData) {
        AssignData(source);
        return;
    }
    const K3VertexBufferSample keep(source);
    K3VertexSampleDataBase::AddScaled(GetWritableTempData(), keep.mpData, x);
}

// The member templates have their bodies in this source and the header declares these instances
// extern, so a new element kind needs a line in both places.
template class K3VertexBufferSample<K3PositionSampleData, K3HeapAllocator>;
template class K3VertexBufferSample<K3NormalSampleData, K3HeapAllocator>;

// ---- Descriptions -------------------------------------------------------------------------------

namespace {

// Blocks are made only through samples: New yields nothing and the other slots do nothing.
void* NewNoBlock() { return nullptr; }
void IgnoreObject(void*) {}
void IgnoreCopy(void*, const void*) {}
constexpr TypeFunctionTable kBlockFunctions = {&NewNoBlock, &IgnoreObject, &IgnoreObject,
                                               &IgnoreCopy, &IgnoreObject, nullptr};

template <class Sample>
int32_t SerializeSample(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* sample = static_cast<Sample*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!sample || !stream)
        return eOpFailed;
    // Reading releases and refills the block's storage, so a shared block must be cloned first or
    // other holders would see the change. Writing takes the same path, and a sample without a
    // block is written as an empty one.
    K3VertexSampleDataBase* block = sample->GetWritableData();
    if (!block) {
        stream->SetError();
        return eOpFailed;
    }
    TypeDescription* blockType = GetTypeDescription<K3VertexSampleDataBase>();
    MetaOperation operation = FindMetaOperation(blockType, eMetaOpSerialize);
    return operation ? operation(block, blockType, nullptr, stream) : eOpFailed;
}

template <class Sample>
TypeDescription* DescribeSample(TypeDescription& description) {
    if (description.IsInitialized())
        return &description;
    TypeDescriptionBuilder<Sample> builder(description);
    // These statics exist once per sample kind, so the nodes installed for positions are separate
    // from those for normals.
    static OperationNode sSerialize, sMixer;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &SerializeSample<Sample>);
    builder.InstallOperation(sMixer, eMetaOpCreateAnimMixer, &CreateAnimMixerOperation<AnimationMixer<Sample>>);
    return builder.Get();
}

} // namespace

TypeDescription* TypeDescriptionGetter<K3VertexSampleDataBase>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<K3VertexSampleDataBase> builder(sDescription);
    builder.SetFunctions(&kBlockFunctions);
    // Only the two counts are described. The allocator, the reference count and the pointer have
    // meaning only in memory, and MetaSerialize handles the element bytes itself.
    static MemberDescription sNumVerts, sVertSize;
    QV_META_MEMBER(builder, sNumVerts, K3VertexSampleDataBase, mNumVerts);
    QV_META_MEMBER(builder, sVertSize, K3VertexSampleDataBase, mVertSize);
    static OperationNode sSerialize;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &K3VertexSampleDataBase::MetaSerialize);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<K3PositionSample>::Get() {
    static TypeDescription sDescription;
    return DescribeSample<K3PositionSample>(sDescription);
}

TypeDescription* TypeDescriptionGetter<K3NormalSample>::Get() {
    static TypeDescription sDescription;
    return DescribeSample<K3NormalSample>(sDescription);
}
