/*
 * Cuts the scheme, origin and host out of a URL's text by searching for separators, without
 * decoding or checking the rest. The origin requires an http or https scheme, while the host
 * accepts any text before "://".
 */
#include "net/Url.h"

#include "core/CRC64.h"

#include <cstring>

namespace {

// Whether the url's first `length` bytes, folded to lower case, are the lower-case scheme; no copy.
bool SchemeIs(const String& url, size_t length, const char* scheme) {
    // Equal lengths keep "http" from matching the start of "https" and keep the loop inside both
    // texts.
    if (length != std::strlen(scheme))
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (kLowerCaseTable[uint8_t(url[i])] != uint8_t(scheme[i]))
            return false;
    }
    return true;
}

} // namespace

bool IsHttpUrl(const String& url) {
    const size_t colon = url.find("://");
    if (colon == String::npos)
        return false;
    return SchemeIs(url, colon, "http") || SchemeIs(url, colon, "https");
}

String GetUrlOrigin(const String& url) {
    if (!IsHttpUrl(url))
        return String();
    const size_t start = url.find("://") + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == String::npos)
        end = url.size();
    String origin = url.substr(0, end);
    origin.ToLower();
    return origin;
}

String GetUrlHost(const String& url) {
    const size_t start = url.find("://");
    if (start == String::npos)
        return String();
    const size_t begin = start + 3;
    size_t end = url.find_first_of("/?#", begin);
    if (end == String::npos)
        end = url.size();
    String authority = url.substr(begin, end - begin);
    // The last '@' ends the user part, which may hold others.
    const size_t at = authority.rfind('@');
    if (at != String::npos)
        authority = authority.substr(at + 1);
    // An IPv6 literal has colons of its own, so it is cut at its bracket: "[::1]:80" gives
    // "[::1]".
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        return close == String::npos ? String() : authority.substr(0, close + 1);
    }
    const size_t colon = authority.find(':');
    return colon == String::npos ? authority : authority.substr(0, colon);
}
