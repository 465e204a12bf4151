// vmdis (-e TEXT | FILE): compiles a script chunk (text or precompiled) and
// lists every prototype: header fields, each instruction with its index,
// line, operation number, label, operands and word, then the constants,
// locals and upvalue names.

#include "script/vm/VmCall.h"
#include "script/vm/VmListing.h"
#include "script/vm/VmObject.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Source {
    const char* mpData;
    size_t mSize;
};

// Hands over the whole text in one block: the first call returns it and zeroes mSize, so the next
// call reports size 0 with a null pointer, which ends the stream. An empty text ends on the first
// call.
const char* ReadSource(lua_State*, void* ud, size_t* size) {
    Source* s = static_cast<Source*>(ud);
    *size = s->mSize;
    s->mSize = 0;
    return *size > 0 ? s->mpData : nullptr;
}

void* Allocate(void*, void* ptr, size_t, size_t size) {
    // Size 0 is a request to free. Otherwise realloc also serves new blocks, since it acts like
    // malloc on a null pointer, and on failure it leaves the old block intact.
    if (size == 0) {
        free(ptr);
        return nullptr;
    }
    return realloc(ptr, size);
}

bool ReadFile(const char* path, std::string& out) {
    FILE* f = fopen(path, "rb");
    if (f == nullptr)
        return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        out.append(buf, n);
    // fread returns 0 at the end of the file and on an error alike, so ferror tells them apart; it
    // needs the stream still open.
    bool ok = ferror(f) == 0;
    fclose(f);
    return ok;
}

int Usage() {
    fprintf(stderr, "usage: vmdis (-e TEXT | FILE)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string text;
    std::string name;
    if (argc == 3 && strcmp(argv[1], "-e") == 0) {
        text = argv[2];
        name = "=(command line)";
    } else if (argc == 2 && argv[1][0] != '-') {
        if (!ReadFile(argv[1], text)) {
            fprintf(stderr, "vmdis: cannot read %s: %s\n", argv[1], strerror(errno));
            return 1;
        }
        name = std::string("@") + argv[1];
    } else {
        return Usage();
    }
    lua_State* L = lua_newstate(Allocate, nullptr);
    if (L == nullptr) {
        fprintf(stderr, "vmdis: cannot create state: not enough memory\n");
        return 1;
    }
    Source source{text.data(), text.size()};
    VmReader z;
    VmReaderInit(L, &z, ReadSource, &source);
    int status = VmProtectedParse(L, &z, name.c_str());
    // mpTop points one past the last value, so the parse result sits just below it: the compiled
    // closure on status 0, otherwise the error object.
    const VmValue* top = L->mpTop - 1;
    int rc = 0;
    if (status != 0) {
        fprintf(stderr, "vmdis: %s\n", VmIsString(top) ? VmStrData(top) : "(error object is not a string)");
        rc = 1;
    } else {
        // The listing reads the prototype through the closure on the state's stack, so it has to
        // come before lua_close.
        fputs(VmListPrototype(VmCl(top)->l.mpProto).c_str(), stdout);
    }
    lua_close(L);
    return rc;
}
