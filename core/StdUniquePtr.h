#pragma once
// std::unique_ptr and std::make_unique alone, for headers that own through them. <memory> adds about
// 7,000 lines more (shared pointers, atomics, raw-memory algorithms); libstdc++ keeps unique_ptr in a
// header of its own, which we take when it is there.
#if __has_include(<bits/unique_ptr.h>)
#include <bits/unique_ptr.h>
#else
#include <memory>
#endif
