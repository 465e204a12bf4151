/*
 * Reads numeric preference keys through one private helper that widens the stored number to a
 * double; the public overloads narrow that to the caller's type and write their output only after
 * the helper has succeeded.
 */
#include "engine/PreferenceValues.h"

#include "core/Symbol.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"

#include <climits>
#include <cmath>

namespace {

// The key's value as a double; false for a missing key or one that is no number.
bool ReadAsDouble(PropertySet& set, const Symbol& key, double& value) {
    PropertySet::KeyInfo* info = set.FindKeyInfo(key, nullptr, PropertySet::eFindRead);
    if (!info)
        return false;
    const void* address = info->mValue.GetAddress();
    TypeDescription* type = info->mValue.GetType();
    if (!address || !type)
        return false;
    // The type is matched by description pointer, so the address is cast only to the exact stored
    // type. A double holds each int32_t exactly.
    if (type == ::GetTypeDescription<int32_t>())
        value = *static_cast<const int32_t*>(address);
    else if (type == ::GetTypeDescription<float>())
        value = *static_cast<const float*>(address);
    else if (type == ::GetTypeDescription<double>())
        value = *static_cast<const double*>(address);
    else
        return false;
    return true;
}

} // namespace

bool ReadPreferenceNumber(PropertySet& set, const Symbol& key, int32_t& out) {
    double value = 0.0;
    if (!ReadAsDouble(set, key, value))
        return false;
    // NaN goes first: it fails both range comparisons and would reach the cast, which is undefined
    // for it. In range the cast truncates, so -2.7 gives -2.
    if (std::isnan(value))
        out = 0;
    else if (value >= double(INT32_MAX))
        out = INT32_MAX;
    else if (value <= double(INT32_MIN))
        out = INT32_MIN;
    else
        out = int32_t(value);
    return true;
}

bool ReadPreferenceNumber(PropertySet& set, const Symbol& key, float& out) {
    double value = 0.0;
    if (!ReadAsDouble(set, key, value))
        return false;
    // Large ints can round here: 16777217 becomes 16777216.
    out = float(value);
    return true;
}

bool ReadPreferenceNumber(PropertySet& set, const Symbol& key, double& out) { return ReadAsDouble(set, key, out); }
