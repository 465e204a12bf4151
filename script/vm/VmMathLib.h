#pragma once
// Math library pieces that tests reach directly.

#include "script/vm/VmApi.h"

// Maps a raw value of the C library's generator (0 .. RAND_MAX) into [0, 1):
// (raw mod 2147483647) in single precision times 2^-31, with a result that
// rounds up to 1 replaced by the largest float below 1.
lua_Number VmRandomScale(int raw);
