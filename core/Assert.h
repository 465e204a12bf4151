#pragma once
// QV_ASSERT checks an invariant of the engine's own code (a pool's or heap's bookkeeping, a
// reference count, a list link, who owns an entry): a broken one found where it breaks costs
// minutes, found later costs days. A failure writes one line naming the condition, file and line
// to stderr and to the engine console, then stops the process.
//
// It is active in debug and sanitizer builds and compiles to nothing in release (the condition is
// not evaluated there), so it never guards input: data from files and scripts keeps its own checks
// and error paths. A condition must have no effect the code relies on.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_ASSERTS_ACTIVE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_ASSERTS_ACTIVE 1
#endif
#endif

#ifdef QV_ASSERTS_ACTIVE
[[noreturn]] void QvAssertFailed(const char* condition, const char* file, int line);
#define QV_ASSERT(condition) ((condition) ? void(0) : QvAssertFailed(#condition, __FILE__, __LINE__))
#else
#define QV_ASSERT(condition) ((void)sizeof(!(condition)))
#endif
