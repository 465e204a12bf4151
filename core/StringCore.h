#pragma once
// The engine's string layout, shared by String and DebugString (24 bytes, little-endian):
//   short form: up to 22 bytes of text inline, a NUL, and the length in byte 23 (top bit clear);
//   long form:  {pointer, length, allocation size | 1 << 63}, so byte 23 has its top bit set.
// Text is bytes with no encoding, always followed by a NUL. A zero-filled object is the empty string.
// Long buffers are (length + 16) & ~15 bytes when made to measure; growth at least doubles.
// Positions past the end are clamped (nothing throws). A length beyond kMaxSize, or a buffer the
// allocator cannot give, ends the program unless the allocator cuts (then the text keeps 22 bytes).
//
// Allocator: static void* Allocate(size_t bytes); static void Free(void*);
//            static constexpr bool kCutWhenRefused.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <utility>

// std::string_view is only declared here: <string_view> would cost most units more lines than the rest
// of what they read. A unit that converts or passes a view includes <string_view> itself. The
// declaration matches libstdc++'s own; any other library gets its header.
#if defined(__GLIBCXX__)
namespace std {
template <class CharT, class Traits>
class basic_string_view;
using string_view = basic_string_view<char, char_traits<char>>;
} // namespace std
#else
#include <string_view>
#endif

// The view type, reached through Derived so that the bodies using it compile only where they are used.
template <class Derived>
struct StringCoreView {
    using Type = std::string_view;
};

template <class Derived, class Allocator>
class StringCore {
    using View = typename StringCoreView<Derived>::Type;

public:
    using value_type = char;
    using size_type = size_t;
    using iterator = char*;
    using const_iterator = const char*;
    static constexpr size_t npos = size_t(-1);
    static constexpr size_t kInlineCapacity = 22;
    static constexpr size_t kMaxSize = (size_t(1) << 62) - 32;

    constexpr StringCore() noexcept : mRep{} {}
    // A null text gives the empty string.
    StringCore(const char* text) {
        if (text)
            Init(text, std::strlen(text));
        else
            Init("", 0);
    }
    StringCore(const char* text, size_t length) { Init(text, length); }
    StringCore(size_t count, char c);
    explicit StringCore(View text) { Init(text.data(), text.size()); }
    // A short copy moves only the text: a whole-object load right after the source was built byte-wise
    // would stall on store forwarding.
    StringCore(const StringCore& other) {
        if (!other.IsLong())
            Init(reinterpret_cast<const char*>(other.mRep), other.mRep[23]);
        else
            InitLong(other.LongData(), other.LongLength());
    }
    StringCore(StringCore&& other) noexcept {
        std::memcpy(mRep, other.mRep, sizeof(mRep));
        std::memset(other.mRep, 0, sizeof(mRep));
    }
    ~StringCore() {
        if (IsLong())
            Allocator::Free(LongData());
    }

    StringCore& operator=(const StringCore& other);
    StringCore& operator=(StringCore&& other) noexcept;
    StringCore& operator=(const char* text) { return assign(text); }
    StringCore& operator=(char c) { return assign(&c, 1); }
    StringCore& operator=(View text) { return assign(text.data(), text.size()); }

    // Access
    const char* c_str() const { return data(); }
    const char* data() const { return IsLong() ? LongData() : reinterpret_cast<const char*>(mRep); }
    char* data() { return IsLong() ? LongData() : reinterpret_cast<char*>(mRep); }
    size_t size() const { return IsLong() ? LongLength() : mRep[23]; }
    size_t length() const { return size(); }
    bool empty() const { return size() == 0; }
    size_t capacity() const { return IsLong() ? LongAllocSize() - 1 : kInlineCapacity; }
    static constexpr size_t max_size() { return kMaxSize; }
    // Index up to size(); [size()] is the NUL.
    char& operator[](size_t i) { return data()[i]; }
    const char& operator[](size_t i) const { return data()[i]; }
    char& front() { return data()[0]; }
    const char& front() const { return data()[0]; }
    char& back() { return data()[size() - 1]; }
    const char& back() const { return data()[size() - 1]; }
    char* begin() { return data(); }
    char* end() { return data() + size(); }
    const char* begin() const { return data(); }
    const char* end() const { return data() + size(); }
    const char* cbegin() const { return data(); }
    const char* cend() const { return data() + size(); }
    operator View() const { return View(data(), size()); }

    // Changes; each returns *this.
    Derived& assign(const char* text, size_t length) { return replace(0, size(), text, length); }
    Derived& assign(const char* text) { return text ? assign(text, std::strlen(text)) : clear(); }
    Derived& assign(const StringCore& other) { return assign(other.data(), other.size()); }
    Derived& assign(size_t count, char c) { return replace(0, size(), count, c); }
    Derived& append(const char* text, size_t length) { return replace(size(), 0, text, length); }
    Derived& append(const char* text) { return text ? append(text, std::strlen(text)) : Self(); }
    Derived& append(const StringCore& other) { return append(other.data(), other.size()); }
    Derived& append(View text) { return append(text.data(), text.size()); }
    Derived& append(size_t count, char c) { return replace(size(), 0, count, c); }
    Derived& operator+=(const StringCore& other) { return append(other); }
    Derived& operator+=(const char* text) { return append(text); }
    Derived& operator+=(View text) { return append(text); }
    Derived& operator+=(char c) {
        push_back(c);
        return Self();
    }
    void push_back(char c);
    void pop_back() {
        if (!empty())
            SetLength(size() - 1);
    }
    Derived& insert(size_t pos, const char* text, size_t length) { return replace(pos, 0, text, length); }
    Derived& insert(size_t pos, const char* text) { return insert(pos, text, text ? std::strlen(text) : 0); }
    Derived& insert(size_t pos, const StringCore& other) { return insert(pos, other.data(), other.size()); }
    Derived& insert(size_t pos, size_t count, char c) { return replace(pos, 0, count, c); }
    Derived& erase(size_t pos = 0, size_t count = npos) { return replace(pos, count, "", 0); }
    // Replaces up to `count` bytes at `pos` (both clamped to the text). The source may lie in this string.
    Derived& replace(size_t pos, size_t count, const char* text, size_t length);
    Derived& replace(size_t pos, size_t count, const char* text) {
        return replace(pos, count, text, text ? std::strlen(text) : 0);
    }
    Derived& replace(size_t pos, size_t count, const StringCore& other) {
        return replace(pos, count, other.data(), other.size());
    }
    Derived& replace(size_t pos, size_t count, size_t fillCount, char c);
    Derived& clear() {
        SetLength(0);
        return Self();
    }
    void reserve(size_t capacity);
    void resize(size_t length, char c = '\0');
    void shrink_to_fit();
    void swap(StringCore& other) noexcept {
        unsigned char t[24];
        std::memcpy(t, mRep, 24);
        std::memcpy(mRep, other.mRep, 24);
        std::memcpy(other.mRep, t, 24);
    }

    // Search: byte-exact, std::string semantics (npos when absent).
    size_t find(const char* text, size_t pos, size_t length) const;
    size_t find(const char* text, size_t pos = 0) const { return find(text, pos, std::strlen(text)); }
    size_t find(const StringCore& other, size_t pos = 0) const { return find(other.data(), pos, other.size()); }
    size_t find(char c, size_t pos = 0) const;
    size_t rfind(const char* text, size_t pos, size_t length) const;
    size_t rfind(const char* text, size_t pos = npos) const { return rfind(text, pos, std::strlen(text)); }
    size_t rfind(const StringCore& other, size_t pos = npos) const { return rfind(other.data(), pos, other.size()); }
    size_t rfind(char c, size_t pos = npos) const;
    size_t find_first_of(const char* set, size_t pos, size_t length) const;
    size_t find_first_of(const char* set, size_t pos = 0) const { return find_first_of(set, pos, std::strlen(set)); }
    size_t find_first_of(const StringCore& set, size_t pos = 0) const {
        return find_first_of(set.data(), pos, set.size());
    }
    size_t find_first_of(char c, size_t pos = 0) const { return find(c, pos); }
    size_t find_last_of(const char* set, size_t pos, size_t length) const;
    size_t find_last_of(const char* set, size_t pos = npos) const { return find_last_of(set, pos, std::strlen(set)); }
    size_t find_last_of(const StringCore& set, size_t pos = npos) const {
        return find_last_of(set.data(), pos, set.size());
    }
    size_t find_last_of(char c, size_t pos = npos) const { return rfind(c, pos); }
    size_t find_first_not_of(const char* set, size_t pos, size_t length) const;
    size_t find_first_not_of(const char* set, size_t pos = 0) const {
        return find_first_not_of(set, pos, std::strlen(set));
    }
    size_t find_first_not_of(const StringCore& set, size_t pos = 0) const {
        return find_first_not_of(set.data(), pos, set.size());
    }
    size_t find_first_not_of(char c, size_t pos = 0) const { return find_first_not_of(&c, pos, 1); }
    size_t find_last_not_of(const char* set, size_t pos, size_t length) const;
    size_t find_last_not_of(const char* set, size_t pos = npos) const {
        return find_last_not_of(set, pos, std::strlen(set));
    }
    size_t find_last_not_of(const StringCore& set, size_t pos = npos) const {
        return find_last_not_of(set.data(), pos, set.size());
    }
    size_t find_last_not_of(char c, size_t pos = npos) const { return find_last_not_of(&c, pos, 1); }

    // A copy of up to `count` bytes from `pos` (clamped).
    Derived substr(size_t pos = 0, size_t count = npos) const;

    // Order: unsigned bytes over the common length, then the shorter first.
    int compare(const char* text, size_t length) const { return Compare(data(), size(), text, length); }
    int compare(const StringCore& other) const { return compare(other.data(), other.size()); }
    int compare(const char* text) const { return compare(text, std::strlen(text)); }

    friend bool operator==(const Derived& a, const Derived& b) {
        size_t n = a.size();
        return n == b.size() && std::memcmp(a.data(), b.data(), n) == 0;
    }
    friend bool operator==(const Derived& a, const char* b) {
        size_t n = a.size();
        return std::strlen(b) == n && std::memcmp(a.data(), b, n) == 0;
    }
    friend bool operator==(const Derived& a, View b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), b.size()) == 0;
    }
    friend std::strong_ordering operator<=>(const Derived& a, const Derived& b) { return a.compare(b) <=> 0; }
    friend std::strong_ordering operator<=>(const Derived& a, const char* b) { return a.compare(b) <=> 0; }
    friend std::strong_ordering operator<=>(const Derived& a, View b) { return a.compare(b.data(), b.size()) <=> 0; }

    friend Derived operator+(const Derived& a, const Derived& b) { return Concat(a, b.data(), b.size()); }
    friend Derived operator+(const Derived& a, const char* b) { return Concat(a, b, std::strlen(b)); }
    friend Derived operator+(const Derived& a, char b) { return Concat(a, &b, 1); }
    friend Derived operator+(const Derived& a, View b) { return Concat(a, b.data(), b.size()); }
    friend Derived operator+(const char* a, const Derived& b) { return Derived(a).append(b); }
    friend Derived operator+(char a, const Derived& b) { return Derived(&a, 1).append(b); }
    friend Derived operator+(Derived&& a, const Derived& b) { return std::move(a.append(b)); }
    friend Derived operator+(Derived&& a, const char* b) { return std::move(a.append(b)); }
    friend Derived operator+(Derived&& a, char b) { return std::move(a += b); }

protected:
    static int Compare(const char* a, size_t na, const char* b, size_t nb) {
        size_t n = na < nb ? na : nb;
        int r = n ? std::memcmp(a, b, n) : 0;
        if (r)
            return r < 0 ? -1 : 1;
        return na < nb ? -1 : (na > nb ? 1 : 0);
    }

private:
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the long-form flag is the last byte's top bit");
    static constexpr uint64_t kLongFlag = uint64_t(1) << 63;

    Derived& Self() { return static_cast<Derived&>(*this); }
    static Derived Concat(const Derived& a, const char* b, size_t nb);

    bool IsLong() const { return mRep[23] & 0x80; }
    char* LongData() const {
        char* p;
        std::memcpy(&p, mRep, sizeof(p));
        return p;
    }
    size_t LongLength() const {
        uint64_t n;
        std::memcpy(&n, mRep + 8, 8);
        return size_t(n);
    }
    size_t LongAllocSize() const {
        uint64_t n;
        std::memcpy(&n, mRep + 16, 8);
        return size_t(n & ~kLongFlag);
    }
    void SetLong(char* p, size_t length, size_t allocSize) {
        uint64_t n = length, s = allocSize | kLongFlag;
        std::memcpy(mRep, &p, sizeof(p));
        std::memcpy(mRep + 8, &n, 8);
        std::memcpy(mRep + 16, &s, 8);
    }
    // Keeps the form; the length must fit the capacity.
    void SetLength(size_t length) {
        if (IsLong()) {
            uint64_t n = length;
            std::memcpy(mRep + 8, &n, 8);
            LongData()[length] = 0;
        } else {
            mRep[23] = static_cast<unsigned char>(length);
            mRep[length] = 0;
        }
    }
    // Fills a new object with a copy of the text; bytes past the inline text's NUL stay unset.
    void Init(const char* text, size_t length) {
        if (length <= kInlineCapacity) {
            if (length)
                std::memcpy(mRep, text, length);
            mRep[length] = 0;
            mRep[23] = static_cast<unsigned char>(length);
        } else {
            InitLong(text, length);
        }
    }
    void InitLong(const char* text, size_t length);
    // A buffer of at least `minimum` + 1 bytes, or null when the allocator cuts; sets allocSize.
    static char* AllocateFor(size_t minimum, size_t& allocSize);
    // Makes room for `length` bytes keeping the first `keep`; false when the allocator cut.
    bool Grow(size_t length, size_t keep);
    void ReplaceCut(size_t pos, size_t count, const char* text, size_t length, size_t fill, char c);

    alignas(8) unsigned char mRep[24];
};
