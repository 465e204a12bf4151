#pragma once
// Console lines from the networking code. The engine console is main-thread only, while transfers and
// cloud refreshes run on the default thread pool's worker: a line written there is formatted at once
// and handed to the main thread as a deferred call, which prints it in the next script step (it is
// dropped when no script manager takes deferred calls). On the main thread the line is printed at
// once. Header lines, logins and bodies are never passed here.
//
// The lines quote outside input (names, URLs, JSON, the peer's certificate text): every byte outside
// printable ASCII is written as \xNN, so no line carries a terminal's control sequence or a line break.
#include "core/String.h"

#include <cstddef>
#include <cstdint>

void NetReport(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The text with each control byte, DEL and byte of 0x80 and above written as \xNN.
String NetPrintable(const char* text, size_t length);
inline String NetPrintable(const String& text) { return NetPrintable(text.data(), text.size()); }
