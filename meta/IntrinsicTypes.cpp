/*
 * Creates the descriptions of the scalar types and String, each a static inside one shared
 * template. A request fills the description if needed, has the intrinsic operations installed, and
 * from then on returns the same object.
 */
#include "meta/IntrinsicTypes.h"

#include "core/String.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/TypeDescriptionBuilder.h"

namespace {

// Handed out with its operations: the first ask builds every intrinsic description at once.
template <class T>
TypeDescription* GetIntrinsicDescription(uint32_t flags) {
    static TypeDescription sDescription;
    // The description is filled before the install call, so a request for this same type made
    // during that call finds it initialised and returns instead of recursing.
    if (!sDescription.IsInitialized()) {
        TypeDescriptionBuilder<T>(sDescription, flags);
        InstallIntrinsicOperations();
    }
    return &sDescription;
}

constexpr uint32_t kScalarFlags = kTypeNoSizeBlock | kTypeIntrinsic;

} // namespace

// Defines one getter; a further scalar needs a line below and its declaration in the header.
#define QV_DEFINE_SCALAR_DESCRIPTION(Type)                                                                             \
    TypeDescription* TypeDescriptionGetter<Type>::Get() { return GetIntrinsicDescription<Type>(kScalarFlags); }

QV_DEFINE_SCALAR_DESCRIPTION(bool)
QV_DEFINE_SCALAR_DESCRIPTION(char)
QV_DEFINE_SCALAR_DESCRIPTION(unsigned char)
QV_DEFINE_SCALAR_DESCRIPTION(short)
QV_DEFINE_SCALAR_DESCRIPTION(unsigned short)
QV_DEFINE_SCALAR_DESCRIPTION(int)
QV_DEFINE_SCALAR_DESCRIPTION(unsigned int)
QV_DEFINE_SCALAR_DESCRIPTION(long long)
QV_DEFINE_SCALAR_DESCRIPTION(unsigned long long)
QV_DEFINE_SCALAR_DESCRIPTION(float)
QV_DEFINE_SCALAR_DESCRIPTION(double)

TypeDescription* TypeDescriptionGetter<String>::Get() { return GetIntrinsicDescription<String>(kTypeIntrinsic); }
