/*
 * Implements construction, growth, editing and searching for the two-form string. Most edits
 * funnel into the two replace overloads, which clamp the range, make room, move the tail and set
 * the new length. Buffers come from AllocateFor, whose null result means the allocator cuts;
 * replace then hands over to ReplaceCut. Code that swaps buffers copies out of the old one first,
 * frees it next and calls SetLong last, since SetLong overwrites the only pointer to it.
 */
#pragma once
// Out-of-line members of StringCore; included only by the files that instantiate it
// (String.cpp, DebugString.cpp).
#include "core/StringCore.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

[[noreturn]] void StringFatal(const char* what, size_t length);

// The representation is zeroed first because replace reads the current form and length.
template <class D, class A>
StringCore<D, A>::StringCore(size_t count, char c) : mRep{} {
    replace(0, 0, count, c);
}

template <class D, class A>
StringCore<D, A>& StringCore<D, A>::operator=(const StringCore& other) {
    if (this == &other)
        return *this;
    // Two short strings hold no buffers, so copying the raw bytes shares nothing. Other pairs go
    // through assign, which reuses this string's buffer when the text fits.
    if (!IsLong() && !other.IsLong()) {
        std::memcpy(mRep, other.mRep, sizeof(mRep));
        return *this;
    }
    return assign(other.data(), other.size());
}

template <class D, class A>
StringCore<D, A>& StringCore<D, A>::operator=(StringCore&& other) noexcept {
    if (this == &other)
        return *this;
    if (IsLong())
        A::Free(LongData());
    std::memcpy(mRep, other.mRep, sizeof(mRep));
    // Zeroing turns the source into the empty short string, so its destructor does not free the
    // buffer now owned here.
    std::memset(other.mRep, 0, sizeof(mRep));
    return *this;
}

template <class D, class A>
char* StringCore<D, A>::AllocateFor(size_t minimum, size_t& allocSize) {
    if (minimum > kMaxSize)
        StringFatal("length exceeds the maximum", minimum);
    // Rounds up to a multiple of 16 with room for the NUL: 31 gives 32, while 32 gives 48.
    allocSize = (minimum + 16) & ~size_t(15);
    char* p = static_cast<char*>(A::Allocate(allocSize));
    if (!p && !A::kCutWhenRefused)
        StringFatal("out of memory for a buffer of", allocSize);
    return p;
}

template <class D, class A>
void StringCore<D, A>::InitLong(const char* text, size_t length) {
    size_t allocSize;
    char* p = AllocateFor(length, allocSize);
    if (!p) {
        Init(text, kInlineCapacity);
        return;
    }
    std::memcpy(p, text, length);
    p[length] = 0;
    SetLong(p, length, allocSize);
}

// On success with a new buffer the length is only `keep`; the caller fills the rest and sets the
// final length. On failure the string is unchanged.
template <class D, class A>
bool StringCore<D, A>::Grow(size_t length, size_t keep) {
    size_t cap = capacity();
    if (length <= cap)
        return true;
    // Doubling keeps repeated appends cheap: from 22 inline, a request for 23 asks for 44 and gets
    // 48 bytes, a capacity of 47. Near the maximum it falls back to the exact length.
    size_t want = length < 2 * cap ? 2 * cap : length;
    if (want > kMaxSize)
        want = length;
    size_t allocSize;
    char* p = AllocateFor(want, allocSize);
    if (!p)
        return false;
    std::memcpy(p, data(), keep);
    if (IsLong())
        A::Free(LongData());
    SetLong(p, keep, allocSize);
    p[keep] = 0;
    return true;
}

template <class D, class A>
D& StringCore<D, A>::replace(size_t pos, size_t count, const char* text, size_t length) {
    size_t n = size();
    if (pos > n)
        pos = n;
    if (count > n - pos)
        count = n - pos;
    const char* base = data();
    // The range spans the whole capacity, not just the text. The copy has storage of its own, so
    // the nested call does not come back into this branch.
    if (length && text >= base && text <= base + capacity()) {
        D copy(text, length); // the source lies in this string and may move
        return replace(pos, count, copy.data(), copy.size());
    }
    // Written as a subtraction because adding a huge length to n - count could wrap and pass the
    // test.
    if (length > kMaxSize - (n - count))
        StringFatal("length exceeds the maximum", length);
    size_t newLength = n - count + length;
    if (newLength > capacity()) {
        // Whole rebuild into a new buffer: prefix, text, tail.
        size_t allocSize;
        size_t want = newLength < 2 * capacity() ? 2 * capacity() : newLength;
        char* p = AllocateFor(want, allocSize);
        if (!p) {
            ReplaceCut(pos, count, text, length, 0, 0);
            return Self();
        }
        std::memcpy(p, base, pos);
        if (length)
            std::memcpy(p + pos, text, length);
        std::memcpy(p + pos + length, base + pos + count, n - pos - count);
        p[newLength] = 0;
        if (IsLong())
            A::Free(LongData());
        SetLong(p, newLength, allocSize);
        return Self();
    }
    char* d = data();
    // The tail moves before the text is written, or a longer text would overwrite it; memmove
    // allows for the overlap. Replacing the b of "abc" with "XY" moves c from 2 to 3, then fills 1
    // and 2.
    if (length != count)
        std::memmove(d + pos + length, d + pos + count, n - pos - count);
    if (length)
        std::memcpy(d + pos, text, length);
    // Also writes the NUL, which the tail move left behind.
    SetLength(newLength);
    return Self();
}

template <class D, class A>
D& StringCore<D, A>::replace(size_t pos, size_t count, size_t fillCount, char c) {
    size_t n = size();
    if (pos > n)
        pos = n;
    if (count > n - pos)
        count = n - pos;
    if (fillCount > kMaxSize - (n - count))
        StringFatal("length exceeds the maximum", fillCount);
    size_t newLength = n - count + fillCount;
    // Keeps all n bytes, not just the prefix, because the tail is moved inside the buffer
    // afterwards.
    if (!Grow(newLength, n)) {
        ReplaceCut(pos, count, nullptr, 0, fillCount, c);
        return Self();
    }
    char* d = data();
    if (fillCount != count)
        std::memmove(d + pos + fillCount, d + pos + count, n - pos - count);
    std::memset(d + pos, c, fillCount);
    SetLength(newLength);
    return Self();
}

// The allocator refused to grow a short string: keep the first 22 bytes of the result.
template <class D, class A>
void StringCore<D, A>::ReplaceCut(size_t pos, size_t count, const char* text, size_t length, size_t fill, char c) {
    // The result is assembled aside, since its pieces are read from the storage that is rewritten
    // at the end.
    char out[kInlineCapacity];
    size_t at = 0, n = size();
    const char* d = data();
    auto put = [&](const char* src, size_t k) {
        // Clamps each piece to the room left: with pos = 20 and a text of 5 bytes, two bytes of
        // the text fit and the tail adds nothing.
        k = k < kInlineCapacity - at ? k : kInlineCapacity - at;
        if (k == 0)
            return;
        std::memcpy(out + at, src, k);
        at += k;
    };
    put(d, pos);
    if (text)
        put(text, length);
    for (; fill && at < kInlineCapacity; --fill)
        out[at++] = c;
    put(d + pos + count, n - pos - count);
    // Only now can the old buffer go, as d pointed into it until the tail was copied.
    if (IsLong())
        A::Free(LongData());
    std::memset(mRep, 0, sizeof(mRep));
    std::memcpy(mRep, out, at);
    mRep[23] = static_cast<unsigned char>(at);
}

template <class D, class A>
void StringCore<D, A>::push_back(char c) {
    size_t n = size();
    if (n < capacity()) {
        data()[n] = c;
        SetLength(n + 1);
        return;
    }
    // Full: append goes through replace, which grows the buffer. c is a parameter, so its address
    // lies outside this string.
    append(&c, 1);
}

template <class D, class A>
void StringCore<D, A>::reserve(size_t wanted) {
    if (wanted <= capacity())
        return;
    size_t n = size(), allocSize;
    // Asks for the wanted size without doubling. A refusal leaves the string as it was.
    char* p = AllocateFor(wanted, allocSize);
    if (!p)
        return;
    std::memcpy(p, data(), n + 1);
    if (IsLong())
        A::Free(LongData());
    SetLong(p, n, allocSize);
}

template <class D, class A>
void StringCore<D, A>::resize(size_t length, char c) {
    size_t n = size();
    if (length <= n)
        SetLength(length);
    else
        append(length - n, c);
}

template <class D, class A>
void StringCore<D, A>::shrink_to_fit() {
    if (!IsLong())
        return;
    size_t n = size();
    // Compares with the size a fresh buffer would take. 20 bytes in a 32-byte buffer stay long,
    // while 10 bytes need only 16, so the copy below becomes inline.
    if (((n + 16) & ~size_t(15)) >= LongAllocSize())
        return;
    D copy(data(), n);
    *this = std::move(copy);
}

template <class D, class A>
size_t StringCore<D, A>::find(const char* text, size_t pos, size_t length) const {
    size_t n = size();
    // Testing pos first keeps n - pos from wrapping. An empty text is found at pos, even at the
    // very end.
    if (pos > n || length > n - pos)
        return npos;
    if (length == 0)
        return pos;
    const char* d = data();
    // The last start at which the whole text still fits; memchr jumps between candidates up to it.
    // For "ab" in "aab" it is index 1, where the match is found.
    const char* last = d + n - length;
    for (const char* p = d + pos; p <= last;) {
        p = static_cast<const char*>(std::memchr(p, text[0], size_t(last - p) + 1));
        if (!p)
            return npos;
        if (std::memcmp(p, text, length) == 0)
            return size_t(p - d);
        ++p;
    }
    return npos;
}

template <class D, class A>
size_t StringCore<D, A>::find(char c, size_t pos) const {
    size_t n = size();
    if (pos >= n)
        return npos;
    const char* d = data();
    const void* p = std::memchr(d + pos, c, n - pos);
    return p ? size_t(static_cast<const char*>(p) - d) : npos;
}

template <class D, class A>
size_t StringCore<D, A>::rfind(const char* text, size_t pos, size_t length) const {
    size_t n = size();
    if (length > n)
        return npos;
    // Starts at the last position that fits, or at pos if that is lower. An empty text matches
    // there at once.
    size_t i = n - length < pos ? n - length : pos;
    const char* d = data();
    for (;; --i) {
        if (std::memcmp(d + i, text, length) == 0)
            return i;
        // Checked before the decrement, because an unsigned index would wrap below zero.
        if (i == 0)
            return npos;
    }
}

template <class D, class A>
size_t StringCore<D, A>::rfind(char c, size_t pos) const {
    size_t n = size();
    // Leaves early because n - 1 would wrap for an empty string.
    if (n == 0)
        return npos;
    size_t i = pos < n - 1 ? pos : n - 1;
    const char* d = data();
    for (;; --i) {
        if (d[i] == c)
            return i;
        if (i == 0)
            return npos;
    }
}

template <class D, class A>
size_t StringCore<D, A>::find_first_of(const char* set, size_t pos, size_t length) const {
    size_t n = size();
    const char* d = data();
    // An empty set matches no byte, and a pos past the end skips the loop.
    for (size_t i = pos; i < n; ++i)
        if (length && std::memchr(set, d[i], length))
            return i;
    return npos;
}

template <class D, class A>
size_t StringCore<D, A>::find_last_of(const char* set, size_t pos, size_t length) const {
    size_t n = size();
    if (n == 0 || length == 0)
        return npos;
    const char* d = data();
    for (size_t i = pos < n - 1 ? pos : n - 1;; --i) {
        if (std::memchr(set, d[i], length))
            return i;
        if (i == 0)
            return npos;
    }
}

template <class D, class A>
size_t StringCore<D, A>::find_first_not_of(const char* set, size_t pos, size_t length) const {
    size_t n = size();
    const char* d = data();
    // With an empty set every byte qualifies, so the result is pos itself when it lies inside the
    // text.
    for (size_t i = pos; i < n; ++i)
        if (!length || !std::memchr(set, d[i], length))
            return i;
    return npos;
}

template <class D, class A>
size_t StringCore<D, A>::find_last_not_of(const char* set, size_t pos, size_t length) const {
    size_t n = size();
    if (n == 0)
        return npos;
    const char* d = data();
    // Walks down from pos or the last byte, whichever is lower; an empty set accepts that first
    // byte.
    for (size_t i = pos < n - 1 ? pos : n - 1;; --i) {
        if (!length || !std::memchr(set, d[i], length))
            return i;
        if (i == 0)
            return npos;
    }
}

template <class D, class A>
D StringCore<D, A>::substr(size_t pos, size_t count) const {
    size_t n = size();
    if (pos > n)
        pos = n;
    // Clamping against the rest of the text lets npos mean "to the end"; a pos past the end gives
    // an empty string.
    if (count > n - pos)
        count = n - pos;
    return D(data() + pos, count);
}

template <class D, class A>
D StringCore<D, A>::Concat(const D& a, const char* b, size_t nb) {
    size_t na = a.size();
    D out;
    if (nb > kMaxSize - na)
        StringFatal("length exceeds the maximum", nb);
    // Reserving the total lets both appends share one allocation: 30 + 20 bytes take 64 at once,
    // where growing step by step would take 48 and then a second buffer.
    out.reserve(na + nb);
    out.append(a.data(), na);
    out.append(b, nb);
    return out;
}
