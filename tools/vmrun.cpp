// vmrun [-p] (-e TEXT | FILE): runs a chunk in a bare script state with the
// base, coroutine and debug libraries. -p compiles only.

#include "script/vm/VmApi.h"
#include "script/vm/VmAux.h"
#include "script/vm/VmCappedAllocator.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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

bool ReadFile(const char* path, std::string* out) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return false;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out->append(buf, n);
  bool ok = ferror(f) == 0;
  fclose(f);
  return ok;
}

int Fail(lua_State* L) {
  const char* msg = lua_tostring(L, -1);
  fprintf(stderr, "vmrun: %s\n", msg != nullptr ? msg : "(error object is not a string)");
  lua_close(L);
  return 1;
}

}  // namespace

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
  if ((text == nullptr) == (file == nullptr)) return Usage();

  std::string source;
  std::string chunkName;
  if (text != nullptr) {
    source = text;
    chunkName = "=(command line)";
  } else {
    if (!ReadFile(file, &source)) {
      fprintf(stderr, "vmrun: cannot read %s: %s\n", file, strerror(errno));
      return 1;
    }
    chunkName = std::string("@") + file;
  }

  VmCappedAllocator allocator;
  lua_State* L = lua_newstate(VmCappedAlloc, &allocator);
  if (L == nullptr) {
    fprintf(stderr, "vmrun: cannot create state: not enough memory\n");
    return 1;
  }
  lua_atpanic(L, Panic);
  lua_pushcfunction(L, [](lua_State* S) -> int {
    luaL_openlibs(S);
    return 0;
  });
  if (lua_pcall(L, 0, 0, 0) != 0) return Fail(L);
  if (luaL_loadbuffer(L, source.data(), source.size(), chunkName.c_str()) != 0) return Fail(L);
  if (!compileOnly && lua_pcall(L, 0, 0, 0) != 0) return Fail(L);
  fflush(stdout);
  lua_close(L);
  return 0;
}
