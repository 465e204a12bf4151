// Any text through the console: the ring's chain of line records stays consistent after every line,
// whatever the line lengths, and every finished line reaches the listener NUL-terminated.
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/ConsoleBase.h"
#include "core/ConsoleCategory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

struct LineChecker {
    int32_t mLines = 0;
    void OnLine(const TextBuffer::Line& line) {
        Check(line.mLength >= 1);
        Check(strlen(line.GetText()) <= size_t(line.mLength - 1));
        ++mLines;
    }
};

const char* const kCategories[] = {nullptr,
                                   kConsoleCategoryScriptError,
                                   kConsoleCategoryDialogSystem,
                                   kConsoleCategoryFileSystem,
                                   kConsoleCategoryRender,
                                   kConsoleCategoryCache};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ConsoleBase console;
    LineChecker checker;
    console.GetListeners().Add(
        new MethodOptimizedImpl<LineChecker, void(const TextBuffer::Line&)>(&checker, &LineChecker::OnLine));

    // The first byte picks how the text goes in; the rest is the text.
    if (size == 0)
        return 0;
    uint8_t mode = data[0];
    const char* text = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;
    console.SetLevelAndCategory(mode % 6, kCategories[(mode / 6) % 6]);

    int32_t newlines = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        switch (mode & 0xC0) {
        case 0x00:
            console.PutChar(c);
            break;
        case 0x40:
            console.write(&c, 1);
            break;
        default: {
            // Runs of text through the stream and through Printf, cut at each newline.
            size_t end = i;
            while (end < length && text[end] != '\n')
                ++end;
            if (mode & 0x40)
                console.write(text + i, std::streamsize(end - i));
            else
                console.Printf("%.*s", int(end - i), text + i);
            i = end;
            if (end < length)
                console.PutChar('\n');
            c = end < length ? '\n' : '\0';
            break;
        }
        }
        if (c == '\n') {
            ++newlines;
            Check(console.GetTextBuffer().CheckChain());
        }
    }
    console << std::flush;
    Check(console.GetTextBuffer().CheckChain());
    Check(checker.mLines == newlines);
    return 0;
}
