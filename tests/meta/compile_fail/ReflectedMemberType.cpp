// Compiled with QV_MEMBER_TYPE set to a member type. `long long` must compile; `long`,
// `unsigned long`, `int64_t` and `uint64_t` must stop at the member macro's static_assert.
#include "meta/IntrinsicTypes.h"
#include "meta/TypeDescriptionBuilder.h"

#include <cstdint>

struct Holder {
    QV_MEMBER_TYPE mValue = 0;
};

QV_TYPE_NAME(Holder, "Holder");
QV_DECLARE_TYPE_DESCRIPTION(Holder);

TypeDescription* TypeDescriptionGetter<Holder>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Holder> builder(sDescription);
    static MemberDescription sValue;
    QV_META_MEMBER(builder, sValue, Holder, mValue);
    return builder.Get();
}
