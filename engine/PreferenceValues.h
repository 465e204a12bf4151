#pragma once
#include <cstdint>

class PropertySet;
class Symbol;

// Typed reads of preference keys that check the key's type. The numeric readers accept an int, a
// float or a double key and convert (float to int saturates, NaN gives 0); a key of any other type
// counts as missing. Parents are searched. False, with the output untouched, when missing.
bool ReadPreferenceNumber(PropertySet& set, const Symbol& key, int32_t& out);
bool ReadPreferenceNumber(PropertySet& set, const Symbol& key, float& out);
bool ReadPreferenceNumber(PropertySet& set, const Symbol& key, double& out);
