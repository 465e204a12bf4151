/*
 * Formats a console line into a fixed buffer, escapes it, and either prints it on the spot or
 * moves it to the heap for the main thread. A heap line has one owner at a time: NetReport until
 * the push succeeds, then the callback, which deletes it after printing.
 */
#include "net/NetConsole.h"

#include "core/ConsoleGuards.h"
#include "core/DeferredCalls.h"
#include "core/String.h"
#include "core/Thread.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

struct PendingLine {
    int32_t mLevel;
    String mText;
};

void PrintPendingLine(void* userData) {
    auto* line = static_cast<PendingLine*>(userData);
    ConsoleReport(line->mLevel, nullptr, "%s", line->mText.c_str());
    delete line;
}

} // namespace

String NetPrintable(const char* text, size_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    String out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f) {
            out.push_back(char(c));
            continue;
        }
        // A line feed (0x0A) becomes the four characters \x0A. A backslash is printable and passes
        // unchanged.
        const char escaped[4] = {'\\', 'x', kDigits[c >> 4], kDigits[c & 15]};
        out.append(escaped, 4);
    }
    return out;
}

void NetReport(int32_t level, const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    // vsnprintf returns the untruncated length, so 3000 is cut to 1023; a negative result gives an
    // empty line.
    const size_t length = written < 0 ? 0 : std::min(size_t(written), sizeof(text) - 1);
    const String printable = NetPrintable(text, length);
    if (IsMainThread()) {
        ConsoleReport(level, nullptr, "%s", printable.c_str());
        return;
    }
    auto* line = new PendingLine{level, printable};
    if (!PushDeferredCall(&PrintPendingLine, line))
        delete line;
}
