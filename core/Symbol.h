#pragma once
#include "core/StdFunctionObjects.h"

#include <compare>
#include <cstdint>

class String;
class DebugString;

// The engine's name key: the CRC64 of a name's text (ASCII letters folded). Only the hash is kept, so
// every text form of a Symbol is empty. 0 is the empty symbol, the hash of the empty text.
class Symbol {
public:
    uint64_t mCrc64 = 0;

    constexpr Symbol() = default;
    // The text must not be null; pass "" for an absent name. A NUL ends the text.
    explicit Symbol(const char* text);

    static Symbol FromCString(const char* text) { return Symbol(text); }
    // Hashes the characters up to the first NUL.
    static Symbol FromString(const String& text);
    static constexpr Symbol FromCrc(uint64_t crc) {
        Symbol s;
        s.mCrc64 = crc;
        return s;
    }
    static const Symbol kEmpty;

    Symbol& Copy(const Symbol& other) {
        mCrc64 = other.mCrc64;
        return *this;
    }
    // Continues the hash over a further text: the result equals the Symbol of the joined texts.
    Symbol& Concat(const char* text);

    // Always the empty text: names are not kept.
    DebugString AsString() const;

    // Symbol maps are not kept; these accept their path and do nothing.
    static void LoadSymbolMap(const String& path);
    static void SaveSymbolMap(const String& path);
    static void WriteSymbolMapText(const String& path);

    constexpr bool IsEmpty() const { return mCrc64 == 0; }
    friend constexpr bool operator==(Symbol a, Symbol b) { return a.mCrc64 == b.mCrc64; }
    friend constexpr auto operator<=>(Symbol a, Symbol b) { return a.mCrc64 <=> b.mCrc64; }
};

template <>
struct std::hash<Symbol> {
    size_t operator()(Symbol s) const noexcept { return static_cast<size_t>(s.mCrc64); }
};
