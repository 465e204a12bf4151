// vmrun [-p] (-e TEXT | FILE): runs a chunk in a bare script state with the
// base, coroutine and debug libraries. -p compiles only. The state allocates
// through the game's own script allocator (script/ScriptMemory.h), so the
// machine runs here as it runs in the game (sanitizer builds: the C heap, block
// by block, for the checker).

#include "core/EngineHeap.h"
#include "script/ScriptMemory.h"
#include "script/vm/VmApi.h"
#include "script/vm/VmAux.h"
#include "script/vm/VmCappedAllocator.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Panic(lua_State* L) {
    const char* msg = lua_tostring(L, -1);
    fprintf(stderr, "vmrun: unprotected error: %s\n", msg != nullptr ? msg : "(not a string)");
    return 0;
}

int Usage() {
    fprintf(stderr, "usage: vmrun [-p] (-e TEXT | FILE)\n");
    return 2;
}

// Streams a file to the compiler block by block, so a large source is never
// held whole (nor copied while a buffer grows).
struct FileSource {
    FILE* mpFile = nullptr;
    int mError = 0; // errno of a failed read
    char mBlock[65536];
};

FileSource gSource;

const char* ReadBlock(lua_State*, void* data, size_t* size) {
    FileSource* src = static_cast<FileSource*>(data);
    *size = fread(src->mBlock, 1, sizeof(src->mBlock), src->mpFile);
    if (*size == 0 && ferror(src->mpFile))
        src->mError = errno;
    return *size > 0 ? src->mBlock : nullptr;
}

// The chunk is named "@" + path.
int LoadFile(lua_State* L, const char* file) {
    size_t len = strlen(file);
    char* name = static_cast<char*>(malloc(len + 2));
    if (name == nullptr) {
        lua_pushstring(L, "not enough memory");
        return LUA_ERRMEM;
    }
    name[0] = '@';
    memcpy(name + 1, file, len + 1);
    int status = lua_load(L, ReadBlock, &gSource, name);
    free(name);
    return status;
}

int CannotRead(const char* file, int error) {
    fprintf(stderr, "vmrun: cannot read %s: %s\n", file, strerror(error));
    return 1;
}

int Fail(lua_State* L) {
    const char* msg = lua_tostring(L, -1);
    fprintf(stderr, "vmrun: %s\n", msg != nullptr ? msg : "(error object is not a string)");
    lua_close(L);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    bool compileOnly = false;
    const char* text = nullptr;
    const char* file = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-p") == 0) {
            compileOnly = true;
        } else if (strcmp(argv[i], "-e") == 0 && i + 1 < argc) {
            text = argv[++i];
        } else if (file == nullptr && text == nullptr && argv[i][0] != '-') {
            file = argv[i];
        } else {
            return Usage();
        }
    }
    if ((text == nullptr) == (file == nullptr))
        return Usage();

    if (file != nullptr) {
        gSource.mpFile = fopen(file, "rb");
        if (gSource.mpFile == nullptr)
            return CannotRead(file, errno);
    }

    // The script allocator takes its memory from the engine heap, whose start-up report belongs to
    // the game: vmrun prints only what its script prints and its errors.
    EngineHeap::InitializeWithoutReport();
#if defined(__SANITIZE_ADDRESS__)
    // Sanitizer builds give every block to the checker (the allocator's classes and region would
    // hide a machine that touches a freed object), so the conformance scripts check the machine.
    VmCappedAllocator allocator;
    lua_State* L = lua_newstate(VmCappedAlloc, &allocator);
#else
    LuaSmallBlockPool::Initialize();
    lua_State* L = lua_newstate(ScriptAllocator, nullptr);
#endif
    if (L == nullptr) {
        fprintf(stderr, "vmrun: cannot create state: not enough memory\n");
        return 1;
    }
    lua_atpanic(L, Panic);
    lua_pushcfunction(L, [](lua_State* S) -> int {
        luaL_openlibs(S);
        return 0;
    });
    if (lua_pcall(L, 0, 0, 0) != 0)
        return Fail(L);
    int status = text != nullptr ? luaL_loadbuffer(L, text, strlen(text), "=(command line)") : LoadFile(L, file);
    if (file != nullptr) {
        bool readError = ferror(gSource.mpFile) != 0;
        fclose(gSource.mpFile);
        if (readError) {
            lua_close(L);
            return CannotRead(file, gSource.mError);
        }
    }
    if (status != 0)
        return Fail(L);
    if (!compileOnly && lua_pcall(L, 0, 0, 0) != 0)
        return Fail(L);
    fflush(stdout);
    lua_close(L);
    return 0;
}
