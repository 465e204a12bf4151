/*
 * Parses the text form of an input mapper and serialises the result through a memory stream.
 * MakeInputMapperBytes runs both steps: ParseInputMapperSource feeds trimmed lines to
 * ParseMapping, which adds events to the mapper, then WriteInputMapperBytes writes it. Parsing
 * stops at the first bad line, and mappings added before it stay in the caller's mapper.
 */
#include "tools/demo_builder/InputMapperSource.h"

#include "core/FileMemory.h"
#include "engine/InputMapper.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "tools/demo_builder/DemoBuilder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace {

// Base 0 lets sources use hexadecimal, so "0x300" reads as 768, but a leading zero means octal:
// "010" is 8. The value is left untouched on failure.
bool ReadInt(const std::string& text, int32_t& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so a stale error would reject a good
    // number.
    errno = 0;
    const long long number = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || number < INT32_MIN || number > INT32_MAX)
        return false;
    value = int32_t(number);
    return true;
}

bool ParseMapping(const std::string& line, InputMapper& mapper, std::string& reason) {
    const std::vector<std::string> fields = SplitSourceFields(line);
    int32_t code = 0;
    int32_t kind = 0;
    int32_t controller = -1;
    if (fields.size() < 3 || fields.size() > 4 || !ReadInt(fields[0], code) || !ReadInt(fields[1], kind) ||
        (fields.size() == 4 && !ReadInt(fields[3], controller))) {
        reason = "expected \"code | kind | function [| controller]\"";
        return false;
    }
    InputMapper::AddEvent(&mapper, code, kind, String(fields[2].c_str()), controller);
    return true;
}

} // namespace

bool ParseInputMapperSource(const std::string& source, InputMapper& mapper, std::string& error) {
    std::stringstream stream(source);
    int number = 0;
    for (std::string line; std::getline(stream, line);) {
        ++number;
        const std::string trimmed = TrimSourceText(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        // A line with a '|' is treated as a mapping even if it starts with "name ".
        if (trimmed.compare(0, 5, "name ") == 0 && trimmed.find('|') == std::string::npos) {
            mapper.mName = String(TrimSourceText(trimmed.substr(5)).c_str());
            continue;
        }
        std::string reason;
        if (!ParseMapping(trimmed, mapper, reason)) {
            error = "line " + std::to_string(number) + ": " + reason;
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> WriteInputMapperBytes(InputMapper& mapper) {
    FileMemory memory;
    {
        MetaStream stream;
        if (!stream.OpenFile(&memory, MetaStream::eModeWrite))
            return {};
        PerformMetaOperation(&mapper, GetTypeDescription<InputMapper>(), nullptr, eMetaOpSerialize, &stream);
        if (stream.Close() != 1)
            return {};
    }
    return memory.GetBytes();
}

bool MakeInputMapperBytes(const std::string& source, std::vector<uint8_t>& bytes, std::string& error) {
    InputMapper mapper;
    if (!ParseInputMapperSource(source, mapper, error))
        return false;
    bytes = WriteInputMapperBytes(mapper);
    if (bytes.empty()) {
        error = "the stream could not be written";
        return false;
    }
    return true;
}
