#pragma once
#include "core/StdFunctionObjects.h"

#include <cstdint>
#include <initializer_list>

class String;
class Symbol;

// Written-out type names: every described type states its name here, so names (and the Symbols and
// version CRCs made from them) are the same on every platform. The text may carry the spelling of
// the engine's old platform ("unsigned int", "std::less<String>"); CleanTypeName makes the canonical
// form. Defaulted template arguments are spelled out ("Map<String,int,std::less<String>>").
//
// The primary template has no definition: a type without a name cannot be described. `long`,
// `unsigned long`, `int64_t` and `uint64_t` have none on purpose (their size differs between
// platforms); reflected members use `long long` and `unsigned long long`.
template <class T>
struct TypeName;

#define QV_TYPE_NAME(Type, Text)                                                                                       \
    template <>                                                                                                        \
    struct TypeName<Type> {                                                                                            \
        static const char* Get() { return Text; }                                                                      \
    }

QV_TYPE_NAME(bool, "bool");
QV_TYPE_NAME(char, "char");
QV_TYPE_NAME(signed char, "char");
QV_TYPE_NAME(unsigned char, "unsigned char");
QV_TYPE_NAME(short, "short");
QV_TYPE_NAME(unsigned short, "unsigned short");
QV_TYPE_NAME(int, "int");
QV_TYPE_NAME(unsigned int, "unsigned int");
QV_TYPE_NAME(long long, "__int64");
QV_TYPE_NAME(unsigned long long, "unsigned __int64");
QV_TYPE_NAME(float, "float");
QV_TYPE_NAME(double, "double");
QV_TYPE_NAME(String, "String");
QV_TYPE_NAME(Symbol, "Symbol");

// Each returns a text that lives as long as the program (names are read from static destructors too).
namespace type_name_detail {
const char* JoinTemplateName(const char* outer, std::initializer_list<const char*> arguments);
const char* JoinSuffix(const char* name, const char* suffix);
const char* IntegerText(long long value);
} // namespace type_name_detail

// "Outer<A,B,...>" from the arguments' names, built once per Self (the instantiated template).
//     template <class K, class V, class C>
//     struct TypeName<Map<K, V, C>> {
//         static const char* Get() { return ComposeTemplateTypeName<Map<K, V, C>, K, V, C>("Map"); }
//     };
template <class Self, class... Arguments>
const char* ComposeTemplateTypeName(const char* outer) {
    static const char* const spName = type_name_detail::JoinTemplateName(outer, {TypeName<Arguments>::Get()...});
    return spName;
}

// Non-type template arguments, written in decimal or as true/false.
template <long long N>
struct TypeNameInteger {};
template <bool B>
struct TypeNameBool {};

template <long long N>
struct TypeName<TypeNameInteger<N>> {
    static const char* Get() {
        static const char* const spText = type_name_detail::IntegerText(N);
        return spText;
    }
};
template <bool B>
struct TypeName<TypeNameBool<B>> {
    static const char* Get() { return B ? "true" : "false"; }
};

template <class T>
struct TypeName<T*> {
    static const char* Get() {
        static const char* const spName = type_name_detail::JoinSuffix(TypeName<T>::Get(), "*");
        return spName;
    }
};
template <class T>
struct TypeName<const T> {
    static const char* Get() {
        static const char* const spName = type_name_detail::JoinSuffix(TypeName<T>::Get(), " const");
        return spName;
    }
};
template <class T>
struct TypeName<std::less<T>> {
    static const char* Get() { return ComposeTemplateTypeName<std::less<T>, T>("std::less"); }
};

// The canonical name: every "class ", "struct " and "std::" removed, then every blank. Any length.
String CleanTypeName(const char* name);
// Rewrites the first occurrence of each renamed type in an older name into its current name.
String UpdateLegacyTypeName(const char* name);
