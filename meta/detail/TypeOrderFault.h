#pragma once

// Stops the program after a console line and a line on stderr naming the fault: a type handed out
// before its owner registered, or an owner arriving after its type was handed out. Such a fault is
// the program's own (its set-up order), never its data's, so it stops every build.
[[noreturn]] void TypeOrderFault(const char* format, ...) __attribute__((format(printf, 1, 2)));
