// Type names from files through the name cleaners and the registry lookups: any length and any bytes,
// no out-of-bounds access, and the cheap properties of the results hold.
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/IntrinsicTypes.h"
#include "meta/TypeDescription.h"
#include "meta/TypeName.h"
#include "meta/TypeRegistry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A few descriptions so that the lookups walk a real list.
    GetTypeDescription<int>();
    GetTypeDescription<String>();
    GetTypeDescription<float>();

    std::string name(reinterpret_cast<const char*>(data), size); // a NUL inside ends the C text
    const char* text = name.c_str();
    size_t length = strlen(text);

    String cleaned = CleanTypeName(text);
    Check(cleaned.size() <= length);
    Check(memchr(cleaned.c_str(), ' ', cleaned.size()) == nullptr);

    String updated = UpdateLegacyTypeName(text);
    Check(updated.size() <= length + 6 * 17);

    TypeDescription* found = FindTypeDescription(Symbol(cleaned.c_str()));
    if (found)
        Check(found->mNameSymbol == Symbol(cleaned.c_str()));
    FindTypeDescriptionByExtension(text);
    FindTypeDescriptionByExtension(updated);
    return 0;
}
