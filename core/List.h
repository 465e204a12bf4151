#pragma once
#include "core/StdAllocator.h"

#include <list>

// A plain doubly linked list (no ContainerInterface base), nodes from the shared size pools.
template <class T>
class List : public std::list<T, StdAllocator<T>> {
public:
    using Base = std::list<T, StdAllocator<T>>;
    using Base::Base;
};
