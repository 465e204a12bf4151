#pragma once
// Runs script text as a chunk in the running engine, for fixtures that check what scripts see.
#include "script/ScriptRun.h"

#include <string>
#include <vector>

// The text form of what the chunk returned.
inline std::vector<std::string> RunScriptChunk(const std::string& code) {
    std::vector<std::string> out;
    for (const String& value : ExecuteScriptString(String(code.c_str())))
        out.emplace_back(value.c_str());
    return out;
}

// The first value returned, or "(nothing)".
inline std::string RunScriptChunkOne(const std::string& code) {
    const std::vector<std::string> out = RunScriptChunk(code);
    return out.empty() ? std::string("(nothing)") : out.front();
}
