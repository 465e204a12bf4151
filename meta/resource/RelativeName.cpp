/*
 * Checks a relative name before it is joined to a folder path. NormalizeRelativeName turns
 * backslashes into slashes in a copy and passes it to FindFault, which answers a reason or null.
 * The reason ends up in the console line, and the caller's string changes on success alone.
 */
#include "meta/resource/RelativeName.h"

#include "core/ConsoleGuards.h"
#include "core/String.h"

#include <cstring>
#include <utility>

namespace {

// Null when the name is acceptable, else the reason.
const char* FindFault(const String& name) {
    if (name.empty())
        return "empty name";
    if (std::memchr(name.data(), '\0', name.size()))
        return "embedded NUL";
    if (name[0] == '/')
        return "absolute path";
    size_t start = 0;
    // The bound is <= so that a trailing slash is caught: for "a/" the second round starts at 2,
    // equal to the size, and finds an empty part.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == String::npos)
            end = name.size();
        const size_t length = end - start;
        if (length == 0)
            return "empty path part";
        if (length == 2 && name[start] == '.' && name[start + 1] == '.')
            return "parent-folder part";
        start = end + 1;
    }
    return nullptr;
}

} // namespace

bool NormalizeRelativeName(const String& name, String& normalized, const char* operation) {
    String candidate(name);
    candidate.BackslashesToSlashes();
    const char* fault = FindFault(candidate);
    if (fault) {
        // The NUL cuts the printed name: show only the part before it.
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "%s: name \"%s\" refused: %s", operation,
                      candidate.c_str(), fault);
        return false;
    }
    normalized = std::move(candidate);
    return true;
}
