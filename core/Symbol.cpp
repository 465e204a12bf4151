#include "core/Symbol.h"
#include "core/CRC64.h"

const Symbol Symbol::kEmpty;

Symbol::Symbol(const char* text) : mCrc64(CRC64(0, text)) {}

Symbol& Symbol::Concat(const char* text) {
    mCrc64 = CRC64(mCrc64, text);
    return *this;
}
