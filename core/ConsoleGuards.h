#pragma once
#include "core/ConsoleCategory.h"

#include <cstdint>

// Reporting through the engine console. Without an engine console every call does nothing (the level
// is skipped too).

// Sets the engine console's level and category, as a site does before a failure or notice.
void ConsoleSetLevel(int32_t level, const char* category);
// Sets the level and category, then prints the formatted text as one line (a newline is added).
void ConsoleReport(int32_t level, const char* category, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Guard clauses: when the condition fails, report one line and return the neutral value.
//     QV_GUARD(archive != nullptr, false, "archive \"%s\": not mounted", name);
//     QV_GUARD_CAT(size <= left, nullptr, kConsoleLevelError, kConsoleCategoryFileSystem,
//                  "archive \"%s\": entry %d ends past the data", name, index);
//     QV_GUARD_VOID(object, "ObjectRelease: no object");
#define QV_GUARD_CAT(condition, neutral, level, category, ...)                                                         \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            ConsoleReport((level), (category), __VA_ARGS__);                                                           \
            return neutral;                                                                                            \
        }                                                                                                              \
    } while (0)

#define QV_GUARD(condition, neutral, ...) QV_GUARD_CAT(condition, neutral, kConsoleLevelError, nullptr, __VA_ARGS__)

#define QV_GUARD_VOID_CAT(condition, level, category, ...)                                                             \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            ConsoleReport((level), (category), __VA_ARGS__);                                                           \
            return;                                                                                                    \
        }                                                                                                              \
    } while (0)

#define QV_GUARD_VOID(condition, ...) QV_GUARD_VOID_CAT(condition, kConsoleLevelError, nullptr, __VA_ARGS__)
