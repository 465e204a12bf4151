// The string library's backtracking pattern matcher. Single-byte items
// advance in a loop; captures, optionals and repetitions recurse, bounded by
// kVmMaxMatchDepth so that a long pattern cannot exhaust the C stack.

#include "script/vm/VmAux.h"
#include "script/vm/VmStringLib_local.h"

#include <cctype>
#include <cstring>

namespace {

// Walks a pattern and a subject side by side and returns where the match ends in the subject, or
// null. The state is set up once for a subject and pattern, reset before each new attempt, and
// read for captures only after a match has succeeded. Items with one possible outcome are handled
// in the main loop, while items with several hand the rest of the pattern to a nested call and try
// the next choice when it returns null. Captures are therefore provisional: whoever records one
// undoes it when the rest fails. Malformed patterns leave through luaL_error, which does not
// return.
constexpr char kEscape = '%';

// Where char is signed, byte 0xE9 would read as -23; range comparisons and the ctype lookups need
// 233.
unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

// The byte at p, or zero at the end of the pattern.
char PatternAt(const VmMatchState* ms, const char* p) { return p < ms->mpPatternEnd ? *p : '\0'; }

// Searches from the newest capture down, so nested ones close innermost first: in "((a)b)" the
// first ')' closes level 1, and the second finds level 0 because level 1 now has a length.
int CaptureToClose(VmMatchState* ms) {
    for (int level = ms->mLevel - 1; level >= 0; level--) {
        if (ms->mCapture[level].mLen == kVmCaptureOpen)
            return level;
    }
    return luaL_error(ms->L, "invalid pattern capture");
}

// '1' maps to level 0, and '0' gives -1 and is rejected. A capture that is still open has no
// length to compare, so "(a%1)" raises too.
int CheckCapture(VmMatchState* ms, char c) {
    int l = c - '1';
    if (l < 0 || l >= ms->mLevel || ms->mCapture[l].mLen == kVmCaptureOpen)
        return luaL_error(ms->L, "invalid capture index");
    return l;
}

// End of the single-character class starting at p.
const char* ClassEnd(VmMatchState* ms, const char* p) {
    // Callers make sure p is before the pattern's end, so this read needs no check.
    char c = *p++;
    if (c == kEscape) {
        if (p >= ms->mpPatternEnd)
            luaL_error(ms->L, "malformed pattern (ends with '%%')");
        return p + 1;
    }
    if (c == '[') {
        if (p < ms->mpPatternEnd && *p == '^')
            p++;
        // An escape takes the next byte with it, so the first ']' in "[%]]" does not close the
        // set. The condition also loops when the pattern has run out, which lets the check at the
        // top raise the error before another byte is read.
        do { // the first byte of a set is always a member, even ']'
            if (p >= ms->mpPatternEnd)
                luaL_error(ms->L, "malformed pattern (missing ']')");
            c = *p++;
            if (c == kEscape) {
                if (p >= ms->mpPatternEnd)
                    luaL_error(ms->L, "malformed pattern (missing ']')");
                p++;
            }
        } while (p >= ms->mpPatternEnd || *p != ']');
        return p + 1;
    }
    return p;
}

// The C library's classification of byte c (0..255) for a class mask.
// glibc's table is read directly, as its C macros do; the locale's table
// is looked up on every call, so a changed locale is followed.
#if defined(__GLIBC__)
enum ClassMask : unsigned short {
    eAlpha = _ISalpha,
    eCntrl = _IScntrl,
    eDigit = _ISdigit,
    eLower = _ISlower,
    ePunct = _ISpunct,
    eSpace = _ISspace,
    eUpper = _ISupper,
    eAlnum = _ISalnum,
    eXdigit = _ISxdigit
};
bool InClass(int c, ClassMask mask) { return ((*__ctype_b_loc())[c] & mask) != 0; }
#else
enum ClassMask { eAlpha, eCntrl, eDigit, eLower, ePunct, eSpace, eUpper, eAlnum, eXdigit };
bool InClass(int c, ClassMask mask) {
    switch (mask) {
    case eAlpha:
        return isalpha(c) != 0;
    case eCntrl:
        return iscntrl(c) != 0;
    case eDigit:
        return isdigit(c) != 0;
    case eLower:
        return islower(c) != 0;
    case ePunct:
        return ispunct(c) != 0;
    case eSpace:
        return isspace(c) != 0;
    case eUpper:
        return isupper(c) != 0;
    case eAlnum:
        return isalnum(c) != 0;
    default:
        return isxdigit(c) != 0;
    }
}
#endif

// Classes by their letter; the upper-case letter is the complement.
bool MatchClass(int c, int cl) {
    switch (cl) {
    case 'a':
        return InClass(c, eAlpha);
    case 'A':
        return !InClass(c, eAlpha);
    case 'c':
        return InClass(c, eCntrl);
    case 'C':
        return !InClass(c, eCntrl);
    case 'd':
        return InClass(c, eDigit);
    case 'D':
        return !InClass(c, eDigit);
    case 'l':
        return InClass(c, eLower);
    case 'L':
        return !InClass(c, eLower);
    case 'p':
        return InClass(c, ePunct);
    case 'P':
        return !InClass(c, ePunct);
    case 's':
        return InClass(c, eSpace);
    case 'S':
        return !InClass(c, eSpace);
    case 'u':
        return InClass(c, eUpper);
    case 'U':
        return !InClass(c, eUpper);
    case 'w':
        return InClass(c, eAlnum);
    case 'W':
        return !InClass(c, eAlnum);
    case 'x':
        return InClass(c, eXdigit);
    case 'X':
        return !InClass(c, eXdigit);
    // A pattern ends at its first zero byte, so it cannot contain one literally; this class is how
    // it can ask for one.
    case 'z':
        return c == 0;
    case 'Z':
        return c != 0;
    // An escaped byte that names no class stands for itself: "%." matches only a dot.
    default:
        return cl == c;
    }
}

// p points at '[', ec at the closing ']'.
bool MatchBracketClass(int c, const char* p, const char* ec) {
    // Holds the answer to give on a hit. For "[^a-c]" it is false, so 'b' falls in the range and
    // returns false, while 'z' hits nothing and returns true.
    bool member = true;
    if (p[1] == '^') {
        member = false;
        p++;
    }
    while (++p < ec) {
        if (*p == kEscape) {
            p++;
            if (MatchClass(c, Byte(*p)))
                return member;
        } else if (p[1] == '-' && p + 2 < ec) {
            // A '-' right before the closing ']' fails the bound above and stays literal: "[a-]"
            // matches 'a' or '-'.
            p += 2;
            // p is already on the upper bound, so the lower one is two bytes back. A reversed
            // range such as "z-a" matches nothing.
            if (Byte(p[-2]) <= c && c <= Byte(*p))
                return member;
        } else if (Byte(*p) == c) {
            return member;
        }
    }
    return !member;
}

// ep must be the end that ClassEnd found for p: a set relies on ep - 1 being its ']', and an
// escape on p[1] being inside the pattern.
bool SingleMatch(int c, const char* p, const char* ep) {
    switch (*p) {
    case '.':
        return true;
    case kEscape:
        return MatchClass(c, Byte(p[1]));
    case '[':
        return MatchBracketClass(c, p, ep - 1);
    default:
        return Byte(*p) == c;
    }
}

// Every recursion of the matcher goes through here. An error leaves the
// depth raised, but the state is abandoned with it.
const char* MatchDeeper(VmMatchState* ms, const char* s, const char* p) {
    // Counts nesting, not total calls, because a normal return lowers it again. The 201st nested
    // level raises.
    if (++ms->mDepth > kVmMaxMatchDepth)
        luaL_error(ms->L, "pattern too complex");
    const char* res = VmMatch(ms, s, p);
    ms->mDepth--;
    return res;
}

// p points at the two delimiters after "%b". The closing one is tested first, so equal delimiters,
// as in "%b||", end at the second '|'. For "%b()" on "(a(b)c)d" the depth goes 1, 2, 1, 0 and the
// result points at 'd'.
const char* MatchBalance(VmMatchState* ms, const char* s, const char* p) {
    if (p + 1 >= ms->mpPatternEnd)
        luaL_error(ms->L, "unbalanced pattern");
    if (s >= ms->mpSourceEnd || *s != *p)
        return nullptr;
    char open = *p;
    char close = p[1];
    int depth = 1;
    while (++s < ms->mpSourceEnd) {
        if (*s == close) {
            if (--depth == 0)
                return s + 1;
        } else if (*s == open) {
            depth++;
        }
    }
    return nullptr;
}

// Counts the longest run, then tries the rest of the pattern after it, down to zero bytes. For
// "a*ab" on "aab", a run of 2 leaves "b" and fails, and a run of 1 leaves "ab" and matches. Each
// try returns before the next, so a long run does not add depth.
const char* MaxExpand(VmMatchState* ms, const char* s, const char* p, const char* ep) {
    ptrdiff_t i = 0;
    while (s + i < ms->mpSourceEnd && SingleMatch(Byte(s[i]), p, ep))
        i++;
    for (; i >= 0; i--) { // back off one byte at a time
        const char* res = MatchDeeper(ms, s + i, ep + 1);
        if (res != nullptr)
            return res;
    }
    return nullptr;
}

// The shortest run comes first: the rest of the pattern is tried before each further byte is
// taken.
const char* MinExpand(VmMatchState* ms, const char* s, const char* p, const char* ep) {
    for (;;) {
        const char* res = MatchDeeper(ms, s, ep + 1);
        if (res != nullptr)
            return res;
        if (s >= ms->mpSourceEnd || !SingleMatch(Byte(*s), p, ep))
            return nullptr;
        s++;
    }
}

// Matches everything after the parenthesis, not just the capture's contents, so null means this
// capture has to be dropped again.
const char* StartCapture(VmMatchState* ms, const char* s, const char* p, ptrdiff_t what) {
    if (ms->mLevel >= kVmMaxCaptures)
        luaL_error(ms->L, "too many captures");
    ms->mCapture[ms->mLevel].mpInit = s;
    ms->mCapture[ms->mLevel].mLen = what;
    ms->mLevel++;
    const char* res = MatchDeeper(ms, s, p);
    if (res == nullptr)
        ms->mLevel--;
    return res;
}

const char* EndCapture(VmMatchState* ms, const char* s, const char* p) {
    int l = CaptureToClose(ms);
    // The length is stored before the rest runs, so that a later back-reference can use it. In
    // "(a*)ab" on "aab" it is first 2, is reopened when "ab" fails, and is then set to 1.
    ms->mCapture[l].mLen = s - ms->mCapture[l].mpInit;
    const char* res = MatchDeeper(ms, s, p);
    if (res == nullptr)
        ms->mCapture[l].mLen = kVmCaptureOpen;
    return res;
}

// A back-reference; position captures match nothing.
const char* MatchCapture(VmMatchState* ms, const char* s, char c) {
    int l = CheckCapture(ms, c);
    ptrdiff_t len = ms->mCapture[l].mLen;
    if (len < 0)
        return nullptr;
    // The remaining length is compared first, so memcmp stays inside the subject. An empty capture
    // matches without advancing.
    if (ms->mpSourceEnd - s >= len && memcmp(ms->mCapture[l].mpInit, s, static_cast<size_t>(len)) == 0)
        return s + len;
    return nullptr;
}

// %f[set]: p points after "%f".
const char* MatchFrontier(VmMatchState* ms, const char* s, const char* p) {
    if (PatternAt(ms, p) != '[')
        luaL_error(ms->L, "missing '[' after '%%f' in pattern");
    const char* ep = ClassEnd(ms, p);
    // Both edges of the subject count as a zero byte. In "a cat", "%f[%a]" holds at offsets 0 and
    // 2, but not at 3, where the previous byte is already a letter.
    int previous = s == ms->mpSource ? 0 : Byte(s[-1]);
    int current = s < ms->mpSourceEnd ? Byte(*s) : 0;
    if (!MatchBracketClass(previous, p, ep - 1) && MatchBracketClass(current, p, ep - 1))
        return ep;
    return nullptr;
}

} // namespace

// For "%d+x" the result points at the '+', since one digit is required; for "%d*x" it is null.
// Malformed items also give null, leaving VmMatch to raise the message.
const char* VmFirstItemEnd(const VmMatchState* ms, const char* p) {
    const char* end = ms->mpPatternEnd;
    if (p >= end || *p == '(' || *p == ')' || (*p == '$' && p + 1 == end))
        return nullptr;
    const char* ep = p + 1;
    if (*p == kEscape) {
        if (ep >= end || *ep == 'b' || *ep == 'f' || isdigit(Byte(*ep)))
            return nullptr;
        ep++;
    } else if (*p == '[') { // ClassEnd's walk, giving up where it would raise
        if (ep < end && *ep == '^')
            ep++;
        do {
            if (ep >= end)
                return nullptr;
            // The first increment steps over the byte just read, the second over an escaped byte,
            // so an escaped ']' does not end the set.
            if (*ep++ == kEscape && ep++ >= end)
                return nullptr;
        } while (ep >= end || *ep != ']');
        ep++;
    }
    const char q = PatternAt(ms, ep);
    if (q == '?' || q == '*' || q == '-') // the item may match nothing
        return nullptr;
    return ep;
}

bool VmSingleMatch(int c, const char* p, const char* ep) { return SingleMatch(c, p, ep); }

// Only pointers are kept, and captures point into s, so both strings must stay alive and in place
// while the state is used.
void VmMatchInit(VmMatchState* ms, lua_State* L, const char* s, size_t len, const char* p) {
    ms->mpSource = s;
    ms->mpSourceEnd = s + len;
    ms->mpPatternEnd = p + strlen(p);
    ms->L = L;
    VmMatchReset(ms);
}

// A '^' gets no special treatment here and matches as a plain byte.
const char* VmMatch(VmMatchState* ms, const char* s, const char* p) {
    for (;;) {
        if (p >= ms->mpPatternEnd)
            return s;
        switch (*p) {
        case '(':
            if (PatternAt(ms, p + 1) == ')')
                return StartCapture(ms, s, p + 2, kVmCapturePosition);
            return StartCapture(ms, s, p + 1, kVmCaptureOpen);
        case ')':
            return EndCapture(ms, s, p + 1);
        case kEscape: {
            char next = PatternAt(ms, p + 1);
            if (next == 'b') {
                s = MatchBalance(ms, s, p + 2);
                if (s == nullptr)
                    return nullptr;
                // Skips "%b" and its two delimiters, which MatchBalance has checked are present.
                p += 4;
                continue;
            }
            if (next == 'f') {
                // A frontier consumes no subject bytes, so only the pattern position moves.
                p = MatchFrontier(ms, s, p + 2);
                if (p == nullptr)
                    return nullptr;
                continue;
            }
            if (isdigit(Byte(next))) {
                s = MatchCapture(ms, s, next);
                if (s == nullptr)
                    return nullptr;
                p += 2;
                continue;
            }
            // A lone '%' at the end also gets here, and ClassEnd raises for it.
            break;
        }
        case '$':
            if (p + 1 == ms->mpPatternEnd)
                return s == ms->mpSourceEnd ? s : nullptr;
            break;
        default:
            break;
        }
        const char* ep = (*p == kEscape || *p == '[') ? ClassEnd(ms, p) : p + 1;
        // An exhausted subject is not a failure yet: a following '?', '*' or '-' can still match
        // nothing.
        bool m = s < ms->mpSourceEnd && SingleMatch(Byte(*s), p, ep);
        switch (PatternAt(ms, ep)) {
        case '?': {
            if (m) {
                const char* res = MatchDeeper(ms, s + 1, ep + 1);
                if (res != nullptr)
                    return res;
            }
            // The item is skipped within the loop, at no cost in depth. For "a?ab" on "ab", taking
            // the 'a' fails first, then this path matches.
            p = ep + 1;
            continue;
        }
        case '*':
            return MaxExpand(ms, s, p, ep);
        case '+':
            // The required first byte is taken here, so MaxExpand may go down to zero more.
            return m ? MaxExpand(ms, s + 1, p, ep) : nullptr;
        case '-':
            return MinExpand(ms, s, p, ep);
        default:
            if (!m)
                return nullptr;
            s++;
            p = ep;
            continue;
        }
    }
}

void VmPushOneCapture(VmMatchState* ms, int i, const char* s, const char* e) {
    if (i >= ms->mLevel) {
        if (i != 0)
            luaL_error(ms->L, "invalid capture index");
        lua_pushlstring(ms->L, s, static_cast<size_t>(e - s));
        return;
    }
    ptrdiff_t l = ms->mCapture[i].mLen;
    // A pattern such as "(a" can match with its capture still open; the mistake is raised only
    // here.
    if (l == kVmCaptureOpen)
        luaL_error(ms->L, "unfinished capture");
    if (l == kVmCapturePosition) {
        // Positions are counted from 1, so a capture at the subject's first byte gives 1.
        lua_pushinteger(ms->L, ms->mCapture[i].mpInit - ms->mpSource + 1);
    } else {
        lua_pushlstring(ms->L, ms->mCapture[i].mpInit, static_cast<size_t>(l));
    }
}

int VmPushCaptures(VmMatchState* ms, const char* s, const char* e) {
    // With a null s there is no whole match to fall back on, so a pattern without captures pushes
    // nothing.
    int count = (ms->mLevel == 0 && s != nullptr) ? 1 : ms->mLevel;
    luaL_checkstack(ms->L, count, "too many captures");
    for (int i = 0; i < count; i++)
        VmPushOneCapture(ms, i, s, e);
    return count;
}
