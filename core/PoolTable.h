#pragma once

class FixedSizePool;

// The engine's thirty pools: ten shared size pools ("Block8" to "Block768"),
// then one pool per pooled class. Built whole, in this order, on first use
// (any PoolTable or FindBySize call), and destroyed in reverse order at exit,
// after every static that was built using them.
enum PoolId {
    ePoolBlock8,
    ePoolBlock12,
    ePoolBlock16,
    ePoolBlock20,
    ePoolBlock32,
    ePoolBlock56,
    ePoolBlock96,
    ePoolBlock192,
    ePoolBlock384,
    ePoolBlock768,
    ePoolFunctionBase,
    ePoolAgent,
    ePoolAnimationMixerBase,
    ePoolAnimationMixerValueInfo,
    ePoolHandleObjectInfo,
    ePoolLightInstance,
    ePoolLUAFunction,
    ePoolLUAPropertyKeyCallback,
    ePoolPlaybackController,
    ePoolPropertySet,
    ePoolPropertySetKeyInfo,
    ePoolPropertySetKeyCallbacks,
    ePoolRenderObjectMesh,
    ePoolScriptObject,
    ePoolSelectable,
    ePoolNavCam,
    ePoolNode,
    ePoolLightGroup,
    ePoolK3VertexSampleDataBase,
    ePoolWeakPointerSlot,
    ePoolCount
};

// Element sizes of the class pools. The table is built before (and below) the
// classes it serves, so it cannot take their sizeof. Each value is a
// placeholder upper bound until its class exists: the class's owner sets it to
// the exact size and adds, next to the class,
//     static_assert(sizeof(Agent) == kPoolElementSizeAgent, "pool element size");
// A class larger than its entry must not use its pool.
constexpr int kPoolElementSizeFunctionBase = 48;            // MethodOptimizedImpl (placeholder)
constexpr int kPoolElementSizeAgent = 304;                  // Agent
constexpr int kPoolElementSizeAnimationMixerBase = 88;      // AnimationMixerBase
constexpr int kPoolElementSizeAnimationMixerValueInfo = 80; // AnimationMixerValueInfo
constexpr int kPoolElementSizeHandleObjectInfo = 128;       // HandleObjectInfo
constexpr int kPoolElementSizeLightInstance = 512;          // placeholder
constexpr int kPoolElementSizeLUAFunction = 40;             // LUAFunction
constexpr int kPoolElementSizeLUAPropertyKeyCallback = 64;  // LUAPropertyKeyCallback
constexpr int kPoolElementSizePlaybackController = 264;     // PlaybackController
constexpr int kPoolElementSizePropertySet = 128;            // PropertySet
constexpr int kPoolElementSizePropertySetKeyInfo = 72;      // PropertySet::KeyInfo
constexpr int kPoolElementSizePropertySetKeyCallbacks = 48; // PropertySet::KeyCallbacks
constexpr int kPoolElementSizeRenderObjectMesh = 2048;      // placeholder
constexpr int kPoolElementSizeScriptObject = 72;            // ScriptObject
constexpr int kPoolElementSizeSelectable = 72;              // Selectable
constexpr int kPoolElementSizeNavCam = 440;                 // NavCam
constexpr int kPoolElementSizeNode = 152;                   // Node
constexpr int kPoolElementSizeLightGroup = 256;             // placeholder
constexpr int kPoolElementSizeK3VertexSampleDataBase = 128; // placeholder
constexpr int kPoolElementSizeWeakPointerSlot = 16;         // WeakPointerSlot is 16 bytes

class PoolTable {
public:
    static void EnsureBuilt();
    static FixedSizePool& Get(PoolId id);
    // False once the table has been destroyed at exit: late frees then leave
    // their blocks alone (the chunks are gone).
    static bool IsAlive();
    static const char* GetName(PoolId id);
};
