/*
 * Builds every pool from one constant table inside a function-local static, so the first call that
 * reaches it constructs them all and program exit takes them down. Each pool is constructed in raw
 * storage and reached through a pointer indexed by PoolId. A separate flag tells late callers that
 * the pools are gone.
 */
#include "core/PoolTable.h"

#include "core/EngineHeap.h"
#include "core/FixedSizePool.h"

#include <atomic>
#include <new>

struct PoolRow {
    const char* mpName;
    int mElementSize;
    int mInitialCount;
    int mGrowCount;
    int mHeapTag;
    // True for the shared BlockN pools, false for those that serve one class.
    bool mbSizeList;
};

// Indexed by PoolId, so the rows must keep the enum's order. A forgotten row still compiles: the
// later ones shift up and the last is left zeroed, with a null name.
static constexpr PoolRow kRows[ePoolCount] = {
    {"Block8", 8, 256, 128, kHeapTagGeneral, true},
    {"Block12", 12, 24576, 4096, kHeapTagGeneral, true},
    {"Block16", 16, 8192, 2048, kHeapTagGeneral, true},
    {"Block20", 20, 4096, 1024, kHeapTagGeneral, true},
    {"Block32", 32, 4096, 1024, kHeapTagGeneral, true},
    {"Block56", 56, 4096, 1024, kHeapTagGeneral, true},
    {"Block96", 96, 512, 512, kHeapTagGeneral, true},
    {"Block192", 192, 512, 512, kHeapTagGeneral, true},
    {"Block384", 384, 512, 512, kHeapTagGeneral, true},
    {"Block768", 768, 32, 16, kHeapTagGeneral, true},
    {"FunctionBase", kPoolElementSizeFunctionBase, 32768, 8192, kHeapTagGeneral, false},
    {"Agent", kPoolElementSizeAgent, 1024, 256, kHeapTagSceneObjects, false},
    {"AnimationMixerBase", kPoolElementSizeAnimationMixerBase, 4096, 1024, kHeapTagSceneObjects, false},
    {"AnimationMixerValueInfo", kPoolElementSizeAnimationMixerValueInfo, 6144, 2048, kHeapTagGeneral, false},
    {"HandleObjectInfo", kPoolElementSizeHandleObjectInfo, 8192, 1024, kHeapTagGeneral, false},
    {"LightInstance", kPoolElementSizeLightInstance, 32, 64, kHeapTagSceneObjects, false},
    {"LUAFunction", kPoolElementSizeLUAFunction, 512, 32, kHeapTagGeneral, false},
    {"LUAPropertyKeyCallback", kPoolElementSizeLUAPropertyKeyCallback, 1024, 1024, kHeapTagGeneral, false},
    {"PlaybackController", kPoolElementSizePlaybackController, 1024, 512, kHeapTagGeneral, false},
    {"PropertySet", kPoolElementSizePropertySet, 6144, 2048, kHeapTagGeneral, false},
    {"PropertySet::KeyInfo", kPoolElementSizePropertySetKeyInfo, 32768, 4096, kHeapTagGeneral, false},
    {"PropertySet::KeyCallbacks", kPoolElementSizePropertySetKeyCallbacks, 32768, 4096, kHeapTagGeneral, false},
    {"RenderObject_Mesh", kPoolElementSizeRenderObjectMesh, 1024, 64, kHeapTagGeneral, false},
    {"ScriptObject", kPoolElementSizeScriptObject, 8192, 2048, kHeapTagGeneral, false},
    {"Selectable", kPoolElementSizeSelectable, 1024, 128, kHeapTagGeneral, false},
    {"NavCam", kPoolElementSizeNavCam, 64, 32, kHeapTagGeneral, false},
    {"Node", kPoolElementSizeNode, 2048, 512, kHeapTagSceneObjects, false},
    {"LightGroup", kPoolElementSizeLightGroup, 128, 32, kHeapTagGeneral, false},
    {"K3VertexSampleDataBase", kPoolElementSizeK3VertexSampleDataBase, 512, 512, kHeapTagGeneral, false},
    {"WeakPointerSlot", kPoolElementSizeWeakPointerSlot, 512, 256, kHeapTagGeneral, false},
};

// Kept outside the table so that it can still be read after the table's destruction.
static std::atomic<bool> sbDestroyed{false};

// The pools live in static storage; the table object builds them in order and
// destroys them in reverse when it dies at exit.
class PoolTableStorage {
public:
    PoolTableStorage() {
        // Runs first, so the heap is started before any pool is constructed.
        EngineHeap::Initialize();
        for (int i = 0; i < ePoolCount; ++i) {
            const PoolRow& row = kRows[i];
            mpPools[i] = new (&mStorage[i]) FixedSizePool(row.mbSizeList, row.mpName, row.mElementSize,
                                                          row.mInitialCount, row.mGrowCount, row.mHeapTag);
        }
    }
    ~PoolTableStorage() {
        // Set before the first pool goes, so IsAlive already answers false while the pools are
        // being destroyed.
        sbDestroyed.store(true, std::memory_order_release);
        // The slots are plain bytes, so each pool's destructor has to be called by hand.
        for (int i = ePoolCount - 1; i >= 0; --i)
            mpPools[i]->~FixedSizePool();
    }

    FixedSizePool* mpPools[ePoolCount];

private:
    // Has the size and alignment of a pool but constructs none, which lets each pool be built with
    // its own row's arguments.
    struct alignas(FixedSizePool) Slot {
        unsigned char mBytes[sizeof(FixedSizePool)];
    };
    Slot mStorage[ePoolCount];
};

static PoolTableStorage& Table() {
    // Initialised once, on the first call, even when threads race to it, so statics in other files
    // may use pools during startup.
    static PoolTableStorage sTable;
    return sTable;
}

void PoolTable::EnsureBuilt() { Table(); }

// The id indexes the array unchecked, so it must lie from 0 to ePoolCount - 1.
FixedSizePool& PoolTable::Get(PoolId id) { return *Table().mpPools[id]; }

// Also true before the table is built.
bool PoolTable::IsAlive() { return !sbDestroyed.load(std::memory_order_acquire); }

// Reads just the constant rows, so it neither builds the table nor needs it alive.
const char* PoolTable::GetName(PoolId id) { return id >= 0 && id < ePoolCount ? kRows[id].mpName : ""; }
