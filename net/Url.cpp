#include "net/Url.h"

bool IsHttpUrl(const String& url) {
    const size_t colon = url.find("://");
    if (colon == String::npos)
        return false;
    String scheme = url.substr(0, colon);
    scheme.ToLower();
    return scheme == "http" || scheme == "https";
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
    const size_t at = authority.rfind('@');
    if (at != String::npos)
        authority = authority.substr(at + 1);
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        return close == String::npos ? String() : authority.substr(0, close + 1);
    }
    const size_t colon = authority.find(':');
    return colon == String::npos ? authority : authority.substr(0, colon);
}
