#pragma once
// Lines of qvgame's output as the tests of whole demo runs read them.
#include <string>
#include <utility>
#include <vector>

namespace {

// The cloud step's script row reports its own call at level 0: the script's doing, not an error.
const char* const kCloudRowLine = "[0] SyncFsRefreshAsync(\"demo_cloud\")";
// So does the last step's choice of the sub-project the engine restarts in.
const char* const kSubProjectRowLine = "[0] SetSubProject(\"older\")";

// The lines of the output that start with `prefix`, in order, without their newlines.
inline std::vector<std::string> OutputLines(const std::string& text, const std::string& prefix = "") {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(at, prefix.size(), prefix) == 0)
            lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The console lines of level 0 in the output, in order.
inline std::vector<std::string> LevelZeroLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::string& line : OutputLines(text, "[0"))
        if (line.size() > 2 && (line[2] == ']' || line[2] == ' '))
            lines.push_back(std::move(line));
    return lines;
}

// The demo's lines that place its agents ("demo: Crate at (...) turned (...)"), in order.
inline std::vector<std::string> PlacementLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::string& line : OutputLines(text, "demo: "))
        if (line.find(" at (") != std::string::npos && line.find(") turned (") != std::string::npos)
            lines.push_back(std::move(line));
    return lines;
}

// The last line of the output, without its newline.
inline std::string LastLine(std::string text) {
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    const size_t newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

// The frame number printed after the fragment, -1 when the fragment is missing.
inline int FrameAfter(const std::string& text, const std::string& fragment) {
    const size_t at = text.find(fragment);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + fragment.size());
}

} // namespace
