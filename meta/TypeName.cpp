/*
 * Composes type names and reduces stored ones to canonical or current spellings. The join helpers
 * build a text in a std::string and pass it to KeepText, which returns a heap copy. CleanTypeName
 * and UpdateLegacyTypeName return a String by value instead, and give an empty one for null.
 */
#include "meta/TypeName.h"

#include "core/String.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace type_name_detail {

namespace {

// Never freed: the statics that hold these names may be read while other statics are destroyed.
const char* KeepText(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    // Aborting here means callers need no null check on a name.
    if (!copy)
        std::abort();
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

} // namespace

// The outer name "Map" with "String" and "int" gives "Map<String,int>"; an empty list gives
// "Map<>". Each call allocates a new text, so the header's templates keep the result in a function
// static.
const char* JoinTemplateName(const char* outer, std::initializer_list<const char*> arguments) {
    std::string name = outer;
    name += '<';
    bool first = true;
    for (const char* argument : arguments) {
        if (!first)
            name += ',';
        name += argument;
        first = false;
    }
    name += '>';
    return KeepText(name);
}

const char* JoinSuffix(const char* name, const char* suffix) { return KeepText(std::string(name) + suffix); }

const char* IntegerText(long long value) { return KeepText(std::to_string(value)); }

} // namespace type_name_detail

namespace {

// Copies the text without any occurrence of the pattern, in one pass.
std::string RemoveAll(std::string_view text, std::string_view pattern) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, pattern.size(), pattern) == 0) {
            // The output is not rescanned, so a pattern formed by joining the pieces around a
            // removed one stays.
            i += pattern.size();
            continue;
        }
        out += text[i++];
    }
    return out;
}

struct LegacyRename {
    const char* mpOld;
    const char* mpNew;
};

const LegacyRename kLegacyRenames[] = {
    {"D3DTexture", "K3Texture"},
    {"D3DVertexBuffer", "K3VertexBuffer"},
    {"D3DIndexBuffer", "K3IndexBuffer"},
    {"D3DPixelShader", "K3PixelShader"},
    {"K3VertexBufferSample<K3PositionSampleData>", "K3VertexBufferSample<K3PositionSampleData,K3HeapAllocator>"},
    {"K3VertexBufferSample<K3NormalSampleData>", "K3VertexBufferSample<K3NormalSampleData,K3HeapAllocator>"},
};

} // namespace

String CleanTypeName(const char* name) {
    if (!name)
        return String();
    std::string text = RemoveAll(name, "class ");
    text = RemoveAll(text, "struct ");
    text = RemoveAll(text, "std::");
    // Blanks go last because "class " and "struct " match only with their trailing blank.
    // "std::less<class String>" becomes "less<String>", and "unsigned int" becomes "unsignedint".
    text = RemoveAll(text, " ");
    return String(text.data(), text.size());
}

String UpdateLegacyTypeName(const char* name) {
    if (!name)
        return String();
    std::string text = name;
    // Entries run in table order, each on the text left by the earlier ones. The two sample
    // entries include the closing '>', so a name that already lists the allocator does not match
    // and is not extended twice.
    for (const LegacyRename& rename : kLegacyRenames) {
        size_t at = text.find(rename.mpOld);
        if (at != std::string::npos)
            text.replace(at, strlen(rename.mpOld), rename.mpNew);
    }
    return String(text.data(), text.size());
}
