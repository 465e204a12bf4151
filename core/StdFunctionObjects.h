#pragma once
// std::less and std::hash for the comparator defaults and hash specialisations of widely included
// headers. <functional> would add about 19,000 lines to every unit that reaches them; libstdc++ keeps
// these two in small headers of their own, which we take when they are there.
#if __has_include(<bits/stl_function.h>) && __has_include(<bits/functional_hash.h>)
#include <bits/functional_hash.h>
#include <bits/stl_function.h>
#else
#include <functional>
#endif
