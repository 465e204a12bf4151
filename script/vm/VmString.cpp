// String interning, userdata records, number text and the message formatter.

#include "script/vm/VmString.h"

#include "script/vm/VmExecute.h"
#include "script/vm/VmGC.h"

#include <cstdio>
#include <cstring>

// Keeps one shared copy of each distinct string in a chained hash table, and builds userdata
// blocks, number text and formatted messages beside it. A lookup hashes the bytes and walks one
// bucket, then returns the string found there or links a new one. The bucket is picked by masking
// the hash with the size minus one, so the size must stay a power of two. Formatting pushes its
// pieces on the Lua stack and joins them at the end.
void VmStringResize(lua_State* L, int newSize) {
    VmGlobalState* g = L->mpG;
    if (g->mGcState == eGcSweepString)
        return; // the collector is walking the buckets
    // Allocating comes first because it can raise a memory error, which then leaves the old table
    // untouched.
    VmGCObject** newHash = VmNewVector<VmGCObject*>(L, static_cast<size_t>(newSize));
    VmStringTable* tb = &g->mStrings;
    for (int i = 0; i < newSize; i++)
        newHash[i] = nullptr;
    for (int i = 0; i < tb->mSize; i++) {
        VmGCObject* p = tb->mppHash[i];
        while (p != nullptr) {
            VmGCObject* next = p->mpNext;
            // The stored hash spares reading the bytes again. Growing from 4 to 8 buckets moves
            // hash 13 from bucket 1 to bucket 5.
            uint32_t h = VmToString(p)->mHash;
            int h1 = static_cast<int>(h & static_cast<uint32_t>(newSize - 1));
            p->mpNext = newHash[h1];
            newHash[h1] = p;
            p = next;
        }
    }
    VmFreeVector(L, tb->mppHash, static_cast<size_t>(tb->mSize));
    tb->mSize = newSize;
    tb->mppHash = newHash;
}

static VmString* NewString(lua_State* L, const char* s, size_t len, uint32_t h) {
    if (len + 1 > static_cast<size_t>(-2) - sizeof(VmString))
        VmTooBig(L);
    VmString* ts = static_cast<VmString*>(VmRealloc(L, nullptr, 0, sizeof(VmString) + len + 1));
    VmGlobalState* g = L->mpG;
    ts->mLen = len;
    ts->mHash = h;
    ts->mMarked = VmCurrentWhite(g);
    ts->mTag = LUA_TSTRING;
    ts->mReserved = 0;
    memcpy(ts->Data(), s, len);
    ts->Data()[len] = '\0';
    VmStringTable* tb = &g->mStrings;
    uint32_t b = h & static_cast<uint32_t>(tb->mSize - 1);
    ts->mpNext = tb->mppHash[b];
    tb->mppHash[b] = ts;
    tb->mCount++;
    // The new string is already linked, so a resize carries it along. If the resize is put off
    // during a string sweep, the next new string tries again.
    if (tb->mCount > static_cast<uint32_t>(tb->mSize) && tb->mSize <= 1073741823 / 2)
        VmStringResize(L, tb->mSize * 2);
    return ts;
}

VmString* VmStringIntern(lua_State* L, const char* s, size_t len) {
    uint32_t h = static_cast<uint32_t>(len);
    // Up to 31 bytes, each byte is hashed; longer text is sampled from the end. With 100 bytes the
    // step is 4, so 25 bytes are read.
    size_t step = (len >> 5) + 1;
    for (size_t i = len; i >= step; i -= step)
        h = h ^ ((h << 5) + (h >> 2) + static_cast<unsigned char>(s[i - 1]));
    VmGlobalState* g = L->mpG;
    for (VmGCObject* o = g->mStrings.mppHash[h & static_cast<uint32_t>(g->mStrings.mSize - 1)]; o != nullptr;
         o = o->mpNext) {
        VmString* ts = VmToString(o);
        if (ts->mHash == h && ts->mLen == len && memcmp(s, ts->Data(), len) == 0) {
            // A dead string still waiting for the sweep is revived, or it would be freed after
            // being handed out.
            if (VmIsDead(g, ts))
                VmChangeWhite(ts);
            return ts;
        }
    }
    return NewString(L, s, len, h);
}

VmString* VmStringNew(lua_State* L, const char* s) { return VmStringIntern(L, s, strlen(s)); }

// Does not unlink the string from its bucket; the caller has to do that.
void VmFreeString(lua_State* L, VmString* s) {
    L->mpG->mStrings.mCount--;
    VmFreeMem(L, s, sizeof(VmString) + s->mLen + 1);
}

VmUserdata* VmNewUserdata(lua_State* L, size_t size, VmTable* env) {
    if (size > static_cast<size_t>(-2) - sizeof(VmUserdata))
        VmTooBig(L);
    // The size bytes after the header are left uninitialised.
    VmUserdata* u = static_cast<VmUserdata*>(VmRealloc(L, nullptr, 0, sizeof(VmUserdata) + size));
    VmGlobalState* g = L->mpG;
    u->mMarked = VmCurrentWhite(g);
    u->mTag = LUA_TUSERDATA;
    u->mLen = size;
    u->mpMeta = nullptr;
    u->mpEnv = env;
    // Userdata live right after the main thread so finalizable ones are found.
    u->mpNext = g->mpMainThread->mpNext;
    g->mpMainThread->mpNext = u;
    return u;
}

void VmFreeUserdata(lua_State* L, VmUserdata* u) { VmFreeMem(L, u, sizeof(VmUserdata) + u->mLen); }

bool VmNumberToString(lua_State* L, VmValue* v) {
    if (!VmIsNumber(v))
        return false;
    char buf[32];
    int n = VmFormatNumber(buf, VmNum(v));
    VmSetStr(v, VmStringIntern(L, buf, static_cast<size_t>(n)));
    return true;
}

// Leaves v unchanged; the result may point into scratch, which must live as long as it is used.
const VmValue* VmToNumber(const VmValue* v, VmValue* scratch) {
    if (VmIsNumber(v))
        return v;
    lua_Number n;
    if (VmIsString(v) && VmStringToNumber(VmStrData(v), &n)) {
        VmSetNum(scratch, n);
        return scratch;
    }
    return nullptr;
}

static void PushText(lua_State* L, const char* s, size_t len) {
    // Fills the free slot at the top before VmIncrTop, which may move the stack but keeps another
    // slot free.
    VmSetStr(L->mpTop, VmStringIntern(L, s, len));
    VmIncrTop(L);
}

const char* VmPushVFormatted(lua_State* L, const char* fmt, va_list args) {
    // n is one less than the number of pieces once the closing text is pushed; each directive adds
    // two, the text before it and its value.
    int n = 1;
    PushText(L, "", 0);
    for (;;) {
        const char* e = strchr(fmt, '%');
        if (e == nullptr)
            break;
        PushText(L, fmt, static_cast<size_t>(e - fmt));
        switch (e[1]) {
        case 's': {
            const char* s = va_arg(args, char*);
            if (s == nullptr)
                s = "(null)";
            PushText(L, s, strlen(s));
            break;
        }
        case 'c': {
            char buf[2];
            buf[0] = static_cast<char>(va_arg(args, int));
            buf[1] = '\0';
            PushText(L, buf, 1);
            break;
        }
        case 'd':
            VmSetNum(L->mpTop, static_cast<lua_Number>(va_arg(args, int)));
            VmIncrTop(L);
            break;
        case 'f':
            VmSetNum(L->mpTop, static_cast<lua_Number>(va_arg(args, double)));
            VmIncrTop(L);
            break;
        case 'p': {
            char buf[40];
            snprintf(buf, sizeof(buf), "%p", va_arg(args, void*));
            PushText(L, buf, strlen(buf));
            break;
        }
        case '%':
            PushText(L, "%", 1);
            break;
        default: {
            char buf[3] = {'%', e[1], '\0'};
            PushText(L, buf, e[1] == '\0' ? 1 : 2);
            // For a lone percent sign at the end, skipping two characters would step past the
            // terminator.
            if (e[1] == '\0') {
                n += 2;
                fmt = e + 1;
                continue;
            }
        }
        }
        n += 2;
        fmt = e + 2;
    }
    PushText(L, fmt, strlen(fmt));
    // For "x=%d" the pieces are "", "x=", the number and "", so n is 3: four values are joined and
    // three slots dropped, leaving the result on top.
    VmConcat(L, n + 1, static_cast<int>(L->mpTop - L->mpBase) - 1);
    L->mpTop -= n;
    return VmStrData(L->mpTop - 1);
}

const char* VmPushFormatted(lua_State* L, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const char* s = VmPushVFormatted(L, fmt, args);
    va_end(args);
    return s;
}
