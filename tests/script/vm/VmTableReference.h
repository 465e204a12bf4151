/*
 * Keeps a table as two vectors, an array part for keys 1 to its size and a node part for other
 * keys, chained by index instead of pointer. A write looks the key up first and inserts it only
 * when absent; an insert that finds no free node recounts the live keys, rebuilds both parts and
 * re-enters the entries through the same write path. Slot pointers handed between the private
 * methods last only until the next rebuild, so they are used at once.
 */
#pragma once
// A slow, obvious model of a script table, written from the table rules alone
// (main positions, the free-node walk, Brent's move of a colliding key, the
// rehash size rule, the border search), as the oracle for the machine's table
// code: the same operations on both must give the same part sizes, the same
// traversal order and the same borders.

#include "script/vm/VmObject.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

// Nothing here registers with the collector, so the caller must keep collectable keys and values
// alive: MainPosition reads a string's hash through its pointer.
class VmTableReference {
public:
    // t[key] = value (value nil allowed), as a raw set does: an absent key gets a node even when
    // the value is nil.
    void Set(const VmValue& key, const VmValue& value) {
        // Writing nil over a present key keeps its node and links, so chains through it stay
        // whole; Keys skips it and the next Rehash drops it.
        if (VmValue* slot = Find(key)) {
            *slot = value;
            return;
        }
        *Insert(key) = value;
    }

    int ArraySize() const { return static_cast<int>(mArray.size()); }
    int NodeCount() const { return static_cast<int>(mNodes.size()); } // 0 for the shared empty node

    // The entries in traversal order: the array part by index, then the nodes in order.
    std::vector<VmValue> Keys() const {
        std::vector<VmValue> keys;
        for (size_t i = 0; i < mArray.size(); i++) {
            if (mArray[i].mTag != LUA_TNIL) {
                VmValue k;
                VmSetNum(&k, static_cast<lua_Number>(i + 1));
                keys.push_back(k);
            }
        }
        for (const Node& n : mNodes)
            if (n.mValue.mTag != LUA_TNIL)
                keys.push_back(n.mKey);
        return keys;
    }

    // The border the length operator gives.
    int Length() const {
        const int size = ArraySize();
        // Binary search with slot i non-nil (or i = 0) and slot j nil. Slots {a, b, nil, nil} go
        // from i = 0, j = 4 to i = 2, then j = 3, and give 2. With holes, the probes decide which
        // border comes out.
        if (size > 0 && mArray[size - 1].mTag == LUA_TNIL) {
            int i = 0, j = size;
            while (j - i > 1) {
                const int m = (i + j) / 2;
                if (mArray[m - 1].mTag == LUA_TNIL)
                    j = m;
                else
                    i = m;
            }
            return i;
        }
        if (mNodes.empty())
            return size;
        // The array part is full or empty here, so the border may lie among the nodes. Doubling j
        // finds a nil: with keys 1, 2, 3 all in nodes, j runs 1, 2, 4, and the bisection between 2
        // and 4 gives 3.
        unsigned i = static_cast<unsigned>(size), j = i + 1;
        while (GetInt(j).mTag != LUA_TNIL) {
            i = j;
            j *= 2;
            // A j past the int range could not be returned, so the search falls back to a linear
            // scan from 1.
            if (j > 2147483645u) {
                unsigned k = 1;
                while (GetInt(k).mTag != LUA_TNIL)
                    k++;
                return static_cast<int>(k - 1);
            }
        }
        while (j - i > 1) {
            const unsigned m = (i + j) / 2;
            if (GetInt(m).mTag == LUA_TNIL)
                j = m;
            else
                i = m;
        }
        return static_cast<int>(i);
    }

private:
    struct Node {
        VmValue mKey{VmPayload{nullptr}, LUA_TNIL};
        VmValue mValue{VmPayload{nullptr}, LUA_TNIL};
        // Index of the next node in the chain, -1 at its end.
        int mNext = -1;
    };

    static constexpr int kMaxBits = 26;

    // Pointer identity decides for strings too, so equal strings must be the same object. A NaN
    // key equals nothing, itself included.
    static bool SameKey(const VmValue& a, const VmValue& b) {
        if (a.mTag != b.mTag)
            return false;
        switch (a.mTag) {
        case LUA_TNUMBER:
            return a.mU.mNumber == b.mU.mNumber;
        case LUA_TBOOLEAN:
            return a.mU.mBool == b.mU.mBool;
        default:
            return a.mU.mpPtr == b.mU.mpPtr;
        }
    }

    // An integer 1..2^26 the key stands for, or 0.
    static int IntegerKey(const VmValue& key) {
        if (key.mTag != LUA_TNUMBER)
            return 0;
        const double n = key.mU.mNumber;
        // The negated range test also rejects NaN, and it runs before the cast so that the
        // conversion to int cannot overflow. 2.5 truncates to 2, differs, and gives 0.
        if (!(n >= 1 && n <= (1 << kMaxBits)) || n != static_cast<double>(static_cast<int>(n)))
            return 0;
        return static_cast<int>(n);
    }

    // Needs at least one node and a power-of-two count, or the mask is meaningless. Setting the
    // low bit of the mask keeps the divisor odd and non-zero: 8 nodes give 7, a single node gives
    // 1.
    int MainPosition(const VmValue& key) const {
        const uint32_t count = static_cast<uint32_t>(mNodes.size());
        const uint32_t mask = count - 1;
        const uint32_t odd = mask | 1;
        switch (key.mTag) {
        case LUA_TNUMBER: {
            const lua_Number n = key.mU.mNumber;
            // 0 and -0 compare equal but differ in their bits, so both are sent to node 0.
            if (n == 0)
                return 0;
            uint32_t bits;
            memcpy(&bits, &n, sizeof(bits));
            return static_cast<int>(bits % odd);
        }
        case LUA_TSTRING:
            return static_cast<int>(VmStr(&key)->mHash & mask);
        case LUA_TBOOLEAN:
            return static_cast<int>(static_cast<uint32_t>(key.mU.mBool) & mask);
        default:
            return static_cast<int>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key.mU.mpPtr)) % odd);
        }
    }

    VmValue GetInt(unsigned n) const {
        if (n >= 1 && n <= mArray.size())
            return mArray[n - 1];
        VmValue key;
        VmSetNum(&key, static_cast<lua_Number>(n));
        const VmValue* v = const_cast<VmTableReference*>(this)->FindNode(key);
        return v ? *v : VmValue{VmPayload{nullptr}, LUA_TNIL};
    }

    // A key is reachable only through the chain that starts at its main position, which Insert
    // must preserve.
    VmValue* FindNode(const VmValue& key) {
        if (mNodes.empty())
            return nullptr;
        for (int i = MainPosition(key); i >= 0; i = mNodes[i].mNext)
            if (SameKey(mNodes[i].mKey, key))
                return &mNodes[i].mValue;
        return nullptr;
    }

    VmValue* Find(const VmValue& key) {
        const int k = IntegerKey(key);
        if (k >= 1 && k <= ArraySize())
            return &mArray[k - 1];
        return FindNode(key);
    }

    // Expects an absent key, and returns a slot whose value is still nil.
    VmValue* Insert(const VmValue& key) {
        if (!mNodes.empty()) {
            int mp = MainPosition(key);
            // A nil value makes the main position reusable even if an old key is there; its mNext
            // is kept, so the rest of the chain stays linked.
            if (mNodes[mp].mValue.mTag != LUA_TNIL) {
                int free = -1;
                // The cursor only moves down, and a node counts as free only if its key was never
                // set. Erased nodes are therefore not found here, and the table can rehash while
                // holding nil values.
                while (mLastFree > 0) {
                    mLastFree--;
                    if (mNodes[mLastFree].mKey.mTag == LUA_TNIL) {
                        free = mLastFree;
                        break;
                    }
                }
                if (free < 0)
                    return Rehash(key);
                int other = MainPosition(mNodes[mp].mKey);
                // The occupant is away from its own main position, so it moves to the free node
                // and its predecessor is relinked. The copy takes its mNext along, and the new key
                // starts a fresh chain here.
                if (other != mp) {
                    while (mNodes[other].mNext != mp)
                        other = mNodes[other].mNext;
                    mNodes[other].mNext = free;
                    mNodes[free] = mNodes[mp];
                    mNodes[mp].mNext = -1;
                    mNodes[mp].mValue = VmValue{VmPayload{nullptr}, LUA_TNIL};
                } else {
                    // The occupant is at home, so the new key takes the free node, linked directly
                    // behind it.
                    mNodes[free].mNext = mNodes[mp].mNext;
                    mNodes[mp].mNext = free;
                    mp = free;
                }
            }
            mNodes[mp].mKey = key;
            return &mNodes[mp].mValue;
        }
        return Rehash(key);
    }

    VmValue* Rehash(const VmValue& extraKey) {
        int nums[kMaxBits + 1] = {};
        int integerKeys = 0, total = 0;
        auto count = [&](const VmValue& key) {
            const int k = IntegerKey(key);
            if (k == 0)
                return;
            int lg = 0;
            // Slot lg counts keys above 2^(lg-1) up to 2^lg: key 5 lands in slot 3, key 1 in slot
            // 0.
            while ((1 << lg) < k)
                lg++;
            nums[lg]++;
            integerKeys++;
        };
        for (size_t i = 0; i < mArray.size(); i++) {
            if (mArray[i].mTag != LUA_TNIL) {
                VmValue k;
                VmSetNum(&k, static_cast<lua_Number>(i + 1));
                count(k);
                total++;
            }
        }
        for (const Node& n : mNodes) {
            if (n.mValue.mTag != LUA_TNIL) {
                count(n.mKey);
                total++;
            }
        }
        // The key being inserted is counted too, so the new sizes have room for it.
        count(extraKey);
        total++;
        int a = 0, inArray = 0, arraySize = 0;
        // Picks the largest power of two more than half filled by integer keys. Keys 1, 2, 3, 5
        // fill 3 of 4 slots, so the size is 4 and key 5 needs one node; size 8 is not tried, as 4
        // keys cannot exceed its half.
        for (int i = 0, twoToI = 1; twoToI / 2 < integerKeys; i++, twoToI *= 2) {
            a += nums[i];
            if (a > twoToI / 2) {
                arraySize = twoToI;
                inArray = a;
            }
            if (a == integerKeys)
                break;
        }
        Resize(arraySize, total - inArray);
        if (VmValue* slot = Find(extraKey))
            return slot;
        return Insert(extraKey);
    }

    void Resize(int arraySize, int hashSize) {
        const std::vector<Node> oldNodes = mNodes;
        const std::vector<VmValue> oldArray = mArray;
        mArray.resize(static_cast<size_t>(std::max(arraySize, ArraySize())), VmValue{VmPayload{nullptr}, LUA_TNIL});
        int count = 0;
        if (hashSize > 0) {
            count = 1;
            while (count < hashSize)
                count *= 2;
        }
        // The new nodes must be in place before any Set below, which would otherwise write into
        // the old ones. Since Rehash counted every live entry, these writes do not trigger another
        // rehash.
        mNodes.assign(static_cast<size_t>(count), Node{});
        mLastFree = count;
        if (arraySize < static_cast<int>(oldArray.size())) {
            // Shrinking first makes Find miss the cut-off indices, so their values go to nodes.
            mArray.resize(static_cast<size_t>(arraySize));
            for (size_t i = static_cast<size_t>(arraySize); i < oldArray.size(); i++) {
                if (oldArray[i].mTag != LUA_TNIL) {
                    VmValue k;
                    VmSetNum(&k, static_cast<lua_Number>(i + 1));
                    Set(k, oldArray[i]);
                }
            }
        }
        // Reinsertion runs from the last node down; the order decides who wins a collision, and so
        // the traversal order.
        for (int i = static_cast<int>(oldNodes.size()) - 1; i >= 0; i--)
            if (oldNodes[i].mValue.mTag != LUA_TNIL)
                Set(oldNodes[i].mKey, oldNodes[i].mValue);
    }

    std::vector<VmValue> mArray;
    std::vector<Node> mNodes;
    // Nodes at or above this index have already been passed by the free-node search; Resize resets
    // it to the node count.
    int mLastFree = 0;
};
