// Tables: an array part for dense integer keys and a hash part of chained
// nodes with a last-free pointer (Brent's variation: a colliding key that is
// not in its main position is moved out of the way).

#include "script/vm/VmTable.h"

#include "script/vm/VmDebug.h"
#include "script/vm/VmGC.h"

#include <cmath>
#include <cstddef>
#include <cstring>

// One 64-byte record: the collector counts a table's record as 64 bytes, and the size class of
// its block holds nothing else.
static_assert(sizeof(void*) != 8 || sizeof(VmTable) == 64, "table record grew");

VmTableNode gVmDummyNode = {{{nullptr}, LUA_TNIL}, {{nullptr}, LUA_TNIL}, nullptr};

namespace {

constexpr int kMaxBits = 26;
constexpr int kMaxArray = 1 << kMaxBits;

inline VmTableNode* Dummy() { return &gVmDummyNode; }

inline VmTableNode* HashPow2(const VmTable* t, uint32_t h) { return t->mpNode + (h & t->mNodeMask); }
inline VmTableNode* HashMod(const VmTable* t, uint32_t h) { return t->mpNode + VmHashMod(t, h); }

[[gnu::always_inline]] inline VmTableNode* MainPosition(const VmTable* t, const VmValue* key) {
    switch (key->mTag) {
    case LUA_TNUMBER:
        return VmTableNumberPosition(t, key->mU.mNumber);
    case LUA_TSTRING:
        return HashPow2(t, VmStr(key)->mHash);
    case LUA_TBOOLEAN:
        return HashPow2(t, static_cast<uint32_t>(key->mU.mBool));
    default:
        return HashMod(t, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key->mU.mpPtr)));
    }
}

// The integer a key stands for when it could live in the array part; -1 (or another value below 1)
// when it could not. Every caller asks only whether the answer lies in 1..some bound.
inline int ArrayIndex(const VmValue* key) {
    if (!VmIsNumber(key))
        return -1;
    lua_Number n = VmNum(key);
    int k = VmTruncateToInt(n);
    return static_cast<lua_Number>(k) == n ? k : -1;
}

int FindIndex(lua_State* L, VmTable* t, const VmValue* key) {
    if (VmIsNil(key))
        return -1;
    int i = ArrayIndex(key);
    if (i > 0 && i <= t->mArraySize)
        return i - 1;
    VmTableNode* n = MainPosition(t, key);
    if (VmIsCollectable(key)) { // the same object, live or dead since the last step
        do {
            if (n->mKey.mU.mpGc == key->mU.mpGc && (n->mKey.mTag == key->mTag || n->mKey.mTag == kVmTagDeadKey))
                return static_cast<int>(n - t->mpNode) + t->mArraySize;
            n = n->mpNext;
        } while (n != nullptr);
        VmRunError(L, "invalid key to 'next'");
    }
    do {
        if (VmRawEqual(&n->mKey, key))
            return static_cast<int>(n - t->mpNode) + t->mArraySize;
        n = n->mpNext;
    } while (n != nullptr);
    VmRunError(L, "invalid key to 'next'");
}

int ComputeSizes(const int* nums, int* nArray) {
    int a = 0, na = 0, n = 0;
    for (int i = 0, twoToI = 1; twoToI / 2 < *nArray; i++, twoToI *= 2) {
        if (nums[i] > 0) {
            a += nums[i];
            if (a > twoToI / 2) {
                n = twoToI;
                na = a;
            }
        }
        if (a == *nArray)
            break;
    }
    *nArray = n;
    return na;
}

inline int CountInt(const VmValue* key, int* nums) {
    int k = ArrayIndex(key);
    if (k > 0 && k <= kMaxArray) {
        nums[VmCeilLog2(static_cast<unsigned>(k))]++;
        return 1;
    }
    return 0;
}

int NumUseArray(const VmTable* t, int* nums) {
    int used = 0;
    int i = 1;
    for (int lg = 0, ttlg = 1; lg <= kMaxBits; lg++, ttlg *= 2) {
        int lc = 0;
        int lim = ttlg;
        if (lim > t->mArraySize) {
            lim = t->mArraySize;
            if (i > lim)
                break;
        }
        for (; i <= lim; i++)
            if (!VmIsNil(&t->mpArray[i - 1]))
                lc++;
        nums[lg] += lc;
        used += lc;
    }
    return used;
}

int NumUseHash(const VmTable* t, int* nums, int* nArrayKeys) {
    int total = 0, ause = 0;
    for (int i = VmTableNodeCount(t) - 1; i >= 0; i--) {
        const VmTableNode* n = &t->mpNode[i];
        if (!VmIsNil(&n->mValue)) {
            ause += CountInt(&n->mKey, nums);
            total++;
        }
    }
    *nArrayKeys += ause;
    return total;
}

void SetArrayVector(lua_State* L, VmTable* t, int size) {
    if (size == t->mArraySize)
        return;
    VmReallocVector(L, t->mpArray, static_cast<size_t>(t->mArraySize), static_cast<size_t>(size));
    for (int i = t->mArraySize; i < size; i++)
        VmSetNil(&t->mpArray[i]);
    t->mArraySize = size;
}

void SetNodeVector(lua_State* L, VmTable* t, int size) {
    int lsize;
    if (size == 0) {
        t->mpNode = Dummy();
        lsize = 0;
    } else {
        lsize = VmCeilLog2(static_cast<unsigned>(size));
        if (lsize > kMaxBits)
            VmRunError(L, "table overflow");
        size = 1 << lsize;
        VmTableNode* nodes = VmNewVector<VmTableNode>(L, static_cast<size_t>(size));
        for (int i = 0; i < size; i++) {
            nodes[i].mpNext = nullptr;
            VmSetNil(&nodes[i].mKey);
            VmSetNil(&nodes[i].mValue);
        }
        t->mpNode = nodes;
    }
    t->mLog2Size = static_cast<uint8_t>(lsize);
    t->mNodeMask = (1u << lsize) - 1;
    t->mpLastFree = t->mpNode + (size == 0 ? 0 : size);
    if (size == 0)
        t->mpLastFree = t->mpNode;
}

VmTableNode* GetFreePos(VmTable* t) {
    while (t->mpLastFree-- > t->mpNode) {
        if (VmIsNil(&t->mpLastFree->mKey))
            return t->mpLastFree;
    }
    t->mpLastFree = t->mpNode;
    return nullptr;
}

// The node for a key the table does not hold, stored in it and linked into its chain; null when
// no free node is left. A colliding key that is not in its main position moves to the free node
// (Brent's variation); one that is gets the free node chained after it for the new key.
inline VmTableNode* PlaceKey(VmTable* t, const VmValue* key) {
    VmTableNode* mp = MainPosition(t, key);
    if (!VmIsNil(&mp->mValue) || mp == Dummy()) {
        VmTableNode* n = GetFreePos(t);
        if (n == nullptr)
            return nullptr;
        VmTableNode* other = MainPosition(t, &mp->mKey);
        if (other != mp) {
            while (other->mpNext != mp)
                other = other->mpNext;
            other->mpNext = n;
            *n = *mp;
            mp->mpNext = nullptr;
            VmSetNil(&mp->mValue);
        } else {
            n->mpNext = mp->mpNext;
            mp->mpNext = n;
            mp = n;
        }
    }
    mp->mKey.mU = key->mU;
    mp->mKey.mTag = key->mTag;
    return mp;
}

void Resize(lua_State* L, VmTable* t, int nArray, int nHash) {
    int oldArray = t->mArraySize;
    int oldLog = t->mLog2Size;
    VmTableNode* oldNodes = t->mpNode;
    if (nArray > oldArray)
        SetArrayVector(L, t, nArray);
    SetNodeVector(L, t, nHash);
    if (nArray < oldArray) {
        t->mArraySize = nArray;
        for (int i = nArray; i < oldArray; i++) {
            if (!VmIsNil(&t->mpArray[i]))
                *VmTableSetInt(L, t, i + 1) = t->mpArray[i];
        }
        VmReallocVector(L, t->mpArray, static_cast<size_t>(oldArray), static_cast<size_t>(nArray));
    }
    // The old keys are distinct and absent from the new node vector: each
    // goes to the array part when it fits there, else straight to a new node.
    for (int i = (1 << oldLog) - 1; i >= 0; i--) {
        VmTableNode* old = oldNodes + i;
        if (VmIsNil(&old->mValue))
            continue;
        int k = ArrayIndex(&old->mKey);
        if (k > 0 && k <= t->mArraySize) {
            t->mpArray[k - 1] = old->mValue;
        } else {
            VmTableNode* n = PlaceKey(t, &old->mKey); // the new vector has a node for every old key
            n->mValue = old->mValue;
            VmBarrierTable(L, t, &old->mKey);
        }
    }
    if (oldNodes != Dummy())
        VmFreeVector(L, oldNodes, static_cast<size_t>(1) << oldLog);
}

void Rehash(lua_State* L, VmTable* t, const VmValue* extraKey) {
    int nums[kMaxBits + 1];
    memset(nums, 0, sizeof(nums));
    int nArray = NumUseArray(t, nums);
    int total = nArray;
    total += NumUseHash(t, nums, &nArray);
    nArray += CountInt(extraKey, nums);
    total++;
    int na = ComputeSizes(nums, &nArray);
    Resize(L, t, nArray, total - na);
}

VmValue* NewKey(lua_State* L, VmTable* t, const VmValue* key) {
    VmTableNode* n = PlaceKey(t, key);
    if (n == nullptr) {
        Rehash(L, t, key);
        // The grown array part may hold the key's slot now; else the new node vector has room.
        int k = ArrayIndex(key);
        if (k > 0 && k <= t->mArraySize)
            return &t->mpArray[k - 1];
        n = PlaceKey(t, key);
    }
    VmBarrierTable(L, t, key);
    return &n->mValue;
}

} // namespace

VmTable* VmTableNew(lua_State* L, int arraySize, int hashSize) {
    VmTable* t = static_cast<VmTable*>(VmRealloc(L, nullptr, 0, sizeof(VmTable)));
    VmLink(L, t, LUA_TTABLE);
    t->mpMeta = nullptr;
    t->mFlags = 0xFF;
    t->mpArray = nullptr;
    t->mArraySize = 0;
    t->mLengthHint = 0;
    t->mLog2Size = 0;
    t->mNodeMask = 0;
    t->mpNode = Dummy();
    t->mpLastFree = t->mpNode;
    t->mpGcList = nullptr;
    SetArrayVector(L, t, arraySize);
    if (hashSize > 0) // the fields above already describe an empty hash part
        SetNodeVector(L, t, hashSize);
    return t;
}

void VmTableClear(VmTable* t) {
    for (int i = 0; i < t->mArraySize; i++)
        VmSetNil(&t->mpArray[i]);
    if (t->mpNode == Dummy())
        return;
    int size = VmTableNodeCount(t);
    for (int i = 0; i < size; i++) {
        t->mpNode[i].mpNext = nullptr;
        VmSetNil(&t->mpNode[i].mKey);
        VmSetNil(&t->mpNode[i].mValue);
    }
    t->mpLastFree = t->mpNode + size;
}

void VmTableFree(lua_State* L, VmTable* t) {
    if (t->mpNode != Dummy())
        VmFreeVector(L, t->mpNode, static_cast<size_t>(VmTableNodeCount(t)));
    if (t->mpArray != nullptr) // most tables never have an array part
        VmFreeVector(L, t->mpArray, static_cast<size_t>(t->mArraySize));
    VmFreeMem(L, t, sizeof(VmTable));
}

const VmValue* VmTableGetInt(VmTable* t, int n) {
    if (static_cast<unsigned>(n) - 1u < static_cast<unsigned>(t->mArraySize))
        return &t->mpArray[n - 1];
    return VmTableGetNumberHashed(t, static_cast<lua_Number>(n));
}

const VmValue* VmTableGetNumber(VmTable* t, lua_Number n) { return VmTableGetNumberHashed(t, n); }

const VmValue* VmTableGetString(VmTable* t, VmString* s) {
    for (VmTableNode* n = HashPow2(t, s->mHash); n != nullptr; n = n->mpNext) {
        if (n->mKey.mTag == LUA_TSTRING && VmStr(&n->mKey) == s)
            return &n->mValue;
    }
    return &kVmNilValue;
}

const VmValue* VmTableGet(VmTable* t, const VmValue* key) {
    switch (key->mTag) {
    case LUA_TNIL:
        return &kVmNilValue;
    case LUA_TSTRING:
        return VmTableGetString(t, VmStr(key));
    case LUA_TNUMBER: {
        // An integer in 1..size is its array slot; every other number is found in its chain.
        lua_Number n = VmNum(key);
        int k = VmTruncateToInt(n);
        if (static_cast<unsigned>(k) - 1u < static_cast<unsigned>(t->mArraySize) && static_cast<lua_Number>(k) == n)
            return &t->mpArray[k - 1];
        return VmTableGetNumberHashed(t, n);
    }
    case LUA_TBOOLEAN:
        break;
    default: // light userdata and objects
        return VmTableGetObjectFast(t, key);
    }
    for (VmTableNode* n = MainPosition(t, key); n != nullptr; n = n->mpNext) {
        if (VmRawEqual(&n->mKey, key))
            return &n->mValue;
    }
    return &kVmNilValue;
}

VmValue* VmTableSet(lua_State* L, VmTable* t, const VmValue* key) {
    const VmValue* p = VmTableGet(t, key);
    if (p != &kVmNilValue) {
        t->mFlags = 0;
        return const_cast<VmValue*>(p);
    }
    return VmTableInsert(L, t, key);
}

VmValue* VmTableInsert(lua_State* L, VmTable* t, const VmValue* key) {
    t->mFlags = 0;
    if (VmIsNil(key))
        VmRunError(L, "table index is nil");
    if (VmIsNumber(key) && std::isnan(VmNum(key)))
        VmRunError(L, "table index is NaN");
    return NewKey(L, t, key);
}

VmValue* VmTableSetInt(lua_State* L, VmTable* t, int n) {
    const VmValue* p = VmTableGetInt(t, n);
    if (p != &kVmNilValue)
        return const_cast<VmValue*>(p);
    VmValue key;
    VmSetNum(&key, static_cast<lua_Number>(n));
    return NewKey(L, t, &key);
}

VmValue* VmTableSetString(lua_State* L, VmTable* t, VmString* s) {
    const VmValue* p = VmTableGetString(t, s);
    if (p != &kVmNilValue)
        return const_cast<VmValue*>(p);
    VmValue key;
    VmSetStr(&key, s);
    return NewKey(L, t, &key);
}

int VmTableNext(lua_State* L, VmTable* t, VmValue* keySlot) {
    int i = FindIndex(L, t, keySlot);
    for (i++; i < t->mArraySize; i++) {
        if (!VmIsNil(&t->mpArray[i])) {
            VmSetNum(keySlot, static_cast<lua_Number>(i + 1));
            keySlot[1] = t->mpArray[i];
            return 1;
        }
    }
    for (i -= t->mArraySize; i < VmTableNodeCount(t); i++) {
        VmTableNode* n = &t->mpNode[i];
        if (!VmIsNil(&n->mValue)) {
            keySlot[0].mU = n->mKey.mU;
            keySlot[0].mTag = n->mKey.mTag;
            keySlot[1] = n->mValue;
            return 1;
        }
    }
    return 0;
}

static int UnboundSearch(VmTable* t, unsigned j) {
    unsigned i = j;
    j++;
    while (!VmIsNil(VmTableGetInt(t, static_cast<int>(j)))) {
        i = j;
        j *= 2;
        if (j > 2147483645u) {
            i = 1;
            while (!VmIsNil(VmTableGetInt(t, static_cast<int>(i))))
                i++;
            return static_cast<int>(i - 1);
        }
    }
    while (j - i > 1) {
        unsigned m = (i + j) / 2;
        if (VmIsNil(VmTableGetInt(t, static_cast<int>(m))))
            j = m;
        else
            i = m;
    }
    return static_cast<int>(i);
}

namespace {

// Whether the array part's binary search over [0, size) ends at c (c < size).
// If c were the only border, the search would probe, for each bit p of the
// size's span, c's higher bits followed by a 1 at p, finding a value there
// exactly when bit p of c is set. Those probes are independent loads; when
// each reads as expected the real search takes the same path to c. Sizes
// that are not powers of two are left to the real search.
// One probe of SearchEndsAt: c's bits above `bit`, then `bit`, hold a value exactly when c has
// that bit, that is when the probed position is not past c. Positions and c are kept as byte
// offsets (times the value's size), so a probe's address needs no scaling; each probe stands
// alone, so the loads of a size's probes overlap.
inline void SearchProbe(const char* tagBefore, size_t c16, size_t bit16, unsigned& differs) {
    const size_t at16 = (c16 | bit16) & ~(bit16 - sizeof(VmValue));
    int tag;
    memcpy(&tag, tagBefore + at16, sizeof(tag));
    differs |= static_cast<unsigned>(tag == LUA_TNIL) ^ static_cast<unsigned>(at16 > c16);
}

bool SearchEndsAt(const VmValue* a, unsigned size, unsigned c) {
    if ((size & (size - 1)) != 0)
        return false;
    constexpr size_t kV = sizeof(VmValue);
    // Position p's tag lies at tagBefore + p * kV (positions count from 1).
    const char* tagBefore = reinterpret_cast<const char*>(a) + offsetof(VmValue, mTag) - kV;
    const size_t c16 = static_cast<size_t>(c) * kV;
    unsigned differs = 0;
    size_t bit = size >> 1;
    // The small sizes as straight code, one probe per bit (the probes of a size are those of each
    // smaller size after its own top probe).
    for (; bit > 32; bit >>= 1)
        SearchProbe(tagBefore, c16, bit * kV, differs);
    switch (bit) {
    case 32:
        SearchProbe(tagBefore, c16, 32 * kV, differs);
        [[fallthrough]];
    case 16:
        SearchProbe(tagBefore, c16, 16 * kV, differs);
        [[fallthrough]];
    case 8:
        SearchProbe(tagBefore, c16, 8 * kV, differs);
        [[fallthrough]];
    case 4:
        SearchProbe(tagBefore, c16, 4 * kV, differs);
        [[fallthrough]];
    case 2:
        SearchProbe(tagBefore, c16, 2 * kV, differs);
        [[fallthrough]];
    case 1:
        SearchProbe(tagBefore, c16, 1 * kV, differs);
        break;
    default:
        break;
    }
    return differs == 0;
}

} // namespace

int VmTableLength(VmTable* t) {
    unsigned j = static_cast<unsigned>(t->mArraySize);
    if (j > 0 && VmIsNil(&t->mpArray[j - 1])) {
        const VmValue* a = t->mpArray;
        // Arrays mostly grow or shrink by one between two `#`: try the last
        // answer moved by one step first.
        unsigned c = t->mLengthHint < j ? t->mLengthHint : j - 1;
        if (!VmIsNil(&a[c]))
            c++;
        else if (c > 0 && VmIsNil(&a[c - 1]))
            c--;
        if (!SearchEndsAt(a, j, c)) {
            // The plain search, its half chosen by selects: which half holds
            // the border is a coin toss to the branch predictor.
            unsigned i = 0;
            while (j - i > 1) {
                unsigned m = (i + j) / 2;
                bool nil = VmIsNil(&a[m - 1]);
                j = nil ? m : j;
                i = nil ? i : m;
            }
            c = i;
        }
        t->mLengthHint = c;
        return static_cast<int>(c);
    }
    if (t->mpNode == Dummy())
        return static_cast<int>(j);
    return UnboundSearch(t, j);
}

void VmTableResizeArray(lua_State* L, VmTable* t, int n) {
    if (t->mpNode == Dummy() && n > t->mArraySize) { // nothing to move between the parts
        SetArrayVector(L, t, n);
        return;
    }
    int nodes = t->mpNode == Dummy() ? 0 : VmTableNodeCount(t);
    Resize(L, t, n, nodes);
}

VmString* VmGetEventName(lua_State* L, int e) { return L->mpG->mpEventNames[e]; }

const VmValue* VmGetMetamethodCached(VmTable* mt, int e, VmString* name) {
    const VmValue* v = VmTableGetString(mt, name);
    if (VmIsNil(v))
        return VmNoMetamethod(mt, e);
    return v;
}

const VmValue* VmNoMetamethod(VmTable* mt, int e) {
    mt->mFlags |= static_cast<uint8_t>(1u << e);
    return nullptr;
}

VmTable* VmGetMetatableOf(lua_State* L, const VmValue* v) {
    switch (v->mTag) {
    case LUA_TTABLE:
        return VmTab(v)->mpMeta;
    case LUA_TUSERDATA:
        return VmToUserdata(VmGc(v))->mpMeta;
    default:
        return L->mpG->mpMetaTables[v->mTag];
    }
}

const VmValue* VmGetMetamethodOf(lua_State* L, const VmValue* v, int e) {
    VmTable* mt = VmGetMetatableOf(L, v);
    return mt != nullptr ? VmTableGetString(mt, L->mpG->mpEventNames[e]) : &kVmNilValue;
}
