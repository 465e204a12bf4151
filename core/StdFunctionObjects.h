#pragma once
// std::less and std::hash, declared only: enough for the comparator defaults of the container
// declarations and for the specialisations of widely included headers. Their definitions cost about
// a thousand lines per unit; the containers that compare or hash bring them in themselves.
// The declarations match libstdc++'s own; any other library gets its headers.
#include <cstddef>
#if defined(__GLIBCXX__)
namespace std {
template <class T>
struct less;
template <class T>
struct hash;
} // namespace std
#else
#include <functional>
#endif
