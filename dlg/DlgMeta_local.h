#pragma once
// Node kinds' descriptions offer no copy: a copy would share the child sets its source owns.
#include "meta/TypeDescriptionBuilder.h"

template <class T>
constexpr TypeFunctionTable MakeDlgNodeFunctions() {
    TypeFunctionTable table = kTypeFunctionTable<T>;
    table.mpCopyConstruct = nullptr;
    return table;
}

template <class T>
inline constexpr TypeFunctionTable kDlgNodeFunctions = MakeDlgNodeFunctions<T>();
