#pragma once
// std::function alone, for headers that hold or pass one. <functional> adds about 11,000 lines more
// (binders, searchers, invoke helpers); libstdc++ keeps std::function in a header of its own, which we
// take when it is there.
#if __has_include(<bits/std_function.h>)
#include <bits/std_function.h>
#else
#include <functional>
#endif
