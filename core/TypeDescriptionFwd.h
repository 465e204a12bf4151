#pragma once

// Core code names type descriptions only as an opaque type; meta/ defines them. A described type
// declares its getter next to itself:
//     QV_DECLARE_TYPE_DESCRIPTION(Foo);
// and defines TypeDescriptionGetter<Foo>::Get in its source, building the description on first call.
// Templates specialise TypeDescriptionGetter partially. Asking for the description of a type that has
// none is a compile error (an incomplete getter), never a null at run time.
class TypeDescription;

template <class T>
struct TypeDescriptionGetter;

template <class T>
TypeDescription* GetTypeDescription() {
    return TypeDescriptionGetter<T>::Get();
}

#define QV_DECLARE_TYPE_DESCRIPTION(...)                                                                               \
    template <>                                                                                                        \
    struct TypeDescriptionGetter<__VA_ARGS__> {                                                                        \
        static TypeDescription* Get();                                                                                 \
    }
