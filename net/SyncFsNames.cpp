#include "net/SyncFsNames.h"

#include "meta/resource/AtomicFileWriter.h"

#include <cstdint>
#include <cstdio>

namespace SyncFs {

namespace {

// One flag byte per byte value: what a name may not hold (separators, the drive colon, control
// characters and DEL), and the hexadecimal digits of either case.
constexpr uint8_t kBadInName = 1;
constexpr uint8_t kHexDigit = 2;

struct ByteClasses {
    uint8_t mT[256];
    constexpr ByteClasses() : mT{} {
        for (int c = 0; c < 256; ++c) {
            if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F)
                mT[c] |= kBadInName;
            if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
                mT[c] |= kHexDigit;
        }
    }
};
constexpr ByteClasses kByteClasses;

} // namespace

bool IsValidName(const String& name) {
    const size_t size = name.size();
    if (size == 0 || size > kMaxNameBytes)
        return false;
    const char* text = name.data();
    if (text[0] == '.' && (size == 1 || (size == 2 && text[1] == '.')))
        return false;
    // A start deletes such names from the set's folder as what a killed write left.
    if (AtomicFileWriter::IsTempName(name.c_str()))
        return false;
    for (size_t i = 0; i < size; ++i) {
        if (kByteClasses.mT[uint8_t(text[i])] & kBadInName)
            return false;
    }
    return true;
}

bool IsMd5Text(const String& text) {
    if (text.size() != 32)
        return false;
    const char* digits = text.data();
    for (size_t i = 0; i < 32; ++i) {
        if (!(kByteClasses.mT[uint8_t(digits[i])] & kHexDigit))
            return false;
    }
    return true;
}

String PercentEncode(const String& text) {
    String out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            out += char(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof(escaped), "%%%02X", unsigned(c));
            out += escaped;
        }
    }
    return out;
}

} // namespace SyncFs
