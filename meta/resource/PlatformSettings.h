#pragma once
#include <cstdint>

// Integer settings the platform object reads from its own settings store. Until the platform layer
// installs its values they keep their defaults; tests set them directly. Any thread.

// "Save Game Size": the size a rewritten "user.qvarch" is padded to with zero bytes.
inline constexpr int32_t kDefaultSaveGameSize = 3145728;
int32_t GetPlatformSaveGameSize();
// A negative size is taken as 0.
void SetPlatformSaveGameSize(int32_t bytes);
