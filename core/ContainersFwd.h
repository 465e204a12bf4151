#pragma once
#include "core/StdFunctionObjects.h"

// Forward declarations of the reflective containers, with their default comparators (stated only
// here, so every header may name the containers without including them).
template <class T>
class DCArray;
template <class K, class V, class Compare = std::less<K>>
class Map;
template <class T, class Compare = std::less<T>>
class Set;
template <class T>
class Deque;
