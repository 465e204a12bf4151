// Lexer: tokens, long brackets, strings, numerals and the message builder
// that every syntax error of the compiler goes through.

#include "script/vm/VmLexer.h"

#include "script/vm/VmCodeGen.h"
#include "script/vm/VmCompile.h"
#include "script/vm/VmGC.h"
#include "script/vm/VmString.h"
#include "script/vm/VmTable.h"

#include <climits>
#include <clocale>
#include <cstring>

namespace {

// Turns a chunk's bytes into tokens for the compiler and raises its syntax errors. VmLexerInit
// marks the keyword strings, VmLexerSetInput loads the first byte, and VmLexerNext then runs Scan,
// which picks a branch from mCurrent and leaves it on the byte after the token. Token text
// collects in the shared mpBuffer, which Scan empties when it starts and which also supplies the
// near part of an error. Names and string literals leave through VmLexerNewString, which needs
// mpFs to be set first. The names below must follow the order of VmToken.
const char* const kTokenNames[] = {
    "and",   "break", "do",  "else", "elseif", "end",      "false",  "for",      "function", "if",    "in",
    "local", "nil",   "not", "or",   "repeat", "return",   "then",   "true",     "until",    "while", "..",
    "...",   "==",    ">=",  "<=",   "~=",     "<number>", "<name>", "<string>", "<eof>",
};

// IncLine compares after counting, so mLine is stopped before the int could overflow.
constexpr int kMaxLines = INT_MAX - 2;
// A buffer below this size can be doubled without wrapping size_t.
constexpr size_t kMaxTokenSize = (~size_t(0)) / 2;

// Locale-free ASCII classes; -1 (end of stream) and bytes above 127 are in
// none of them.
enum : uint8_t { kDigit = 1, kAlpha = 2, kSpace = 4, kCntrl = 8 };

struct CharTable {
    uint8_t mClass[256];
    constexpr CharTable() : mClass() {
        for (int c = '0'; c <= '9'; c++)
            mClass[c] |= kDigit;
        for (int c = 'a'; c <= 'z'; c++)
            mClass[c] |= kAlpha;
        for (int c = 'A'; c <= 'Z'; c++)
            mClass[c] |= kAlpha;
        for (int c = 9; c <= 13; c++)
            mClass[c] |= kSpace; // \t \n \v \f \r
        mClass[int(' ')] |= kSpace;
        // Bytes 9 to 13 get a second class here, hence the or-ing: a tab ends up as kSpace |
        // kCntrl, 12.
        for (int c = 0; c < 32; c++)
            mClass[c] |= kCntrl;
        mClass[127] |= kCntrl;
    }
};
constexpr CharTable kChars;

// The sign test comes first because -1 would index before the table. c must not exceed 255.
inline bool Is(int c, uint8_t cls) { return c >= 0 && (kChars.mClass[c] & cls) != 0; }
inline bool IsDigit(int c) { return Is(c, kDigit); }
inline bool IsAlpha(int c) { return Is(c, kAlpha); }
inline bool IsNameChar(int c) { return Is(c, kAlpha | kDigit) || c == '_'; }
inline bool IsNewline(int c) { return c == '\n' || c == '\r'; }

inline void Advance(VmLexer* ls) { ls->mCurrent = VmReaderNext(ls->mpZ); }

__attribute__((noinline)) void GrowBuffer(VmLexer* ls) {
    VmBuffer* b = ls->mpBuffer;
    // Token 0 leaves out the near part, whose text may itself need Save and so lead back here.
    if (b->mSize >= kMaxTokenSize)
        VmLexerError(ls, "lexical element too long", 0);
    VmBufferReserve(ls->mpL, b, b->mSize * 2);
}

inline void Save(VmLexer* ls, int c) {
    VmBuffer* b = ls->mpBuffer;
    if (b->mLen >= b->mSize)
        GrowBuffer(ls);
    b->mpData[b->mLen++] = static_cast<char>(c);
}

inline void SaveAndAdvance(VmLexer* ls) {
    Save(ls, ls->mCurrent);
    Advance(ls);
}

inline void ResetBuffer(VmLexer* ls) { ls->mpBuffer->mLen = 0; }

// Takes the current byte into the buffer if it belongs to set. Otherwise nothing moves, so callers
// can use it for optional characters.
bool CheckNext(VmLexer* ls, const char* set) {
    if (ls->mCurrent < 0 || strchr(set, ls->mCurrent) == nullptr)
        return false;
    SaveAndAdvance(ls);
    return true;
}

// Counts one line break; "\r\n" and "\n\r" are one break.
void IncLine(VmLexer* ls) {
    int old = ls->mCurrent;
    Advance(ls);
    // The second byte must differ from the first: "\n\n" is two breaks, so its second byte is left
    // for the next call.
    if (IsNewline(ls->mCurrent) && ls->mCurrent != old)
        Advance(ls);
    if (++ls->mLine >= kMaxLines)
        VmSyntaxError(ls, "chunk has too many lines");
}

// At '[' or ']': the level of a long bracket, -1 for a lone bracket, below
// -1 for '=' signs not closed by the bracket.
int SkipSeparator(VmLexer* ls) {
    int count = 0;
    int s = ls->mCurrent;
    SaveAndAdvance(ls);
    while (ls->mCurrent == '=') {
        SaveAndAdvance(ls);
        count++;
    }
    // "[==[" gives 2, "[x" gives -1 and "[=x" gives -2. The second bracket is not consumed, so the
    // caller decides what it means.
    return ls->mCurrent == s ? count : (-count) - 1;
}

// A long string (tok non-null) or long comment of the given level.
// Takes the current byte and the run of bytes after it, up to a bracket or a
// line break, straight from the reader's block: kept for a long string,
// dropped for a long comment.
void TakePlainRun(VmLexer* ls, bool keep) {
    VmReader* z = ls->mpZ;
    // The reader has already handed out mCurrent, so its cursor stands one byte further and n does
    // not count mCurrent.
    const char* start = z->mpCursor;
    const char* end = start + z->mLeft;
    const char* p = start;
    while (p < end && *p != '[' && *p != ']' && *p != '\n' && *p != '\r')
        p++;
    size_t n = static_cast<size_t>(p - start);
    if (keep) {
        Save(ls, ls->mCurrent);
        VmBuffer* b = ls->mpBuffer;
        // One doubling may be too little for a long run. mpData is read after the loop because
        // growing may move it.
        while (b->mSize - b->mLen < n)
            GrowBuffer(ls);
        memcpy(b->mpData + b->mLen, start, n);
        b->mLen += n;
    }
    // The run bypassed VmReaderNext, so the cursor and the count must both move by n before
    // Advance. If the run ended with the block, ReadLongString comes back here for the rest.
    z->mpCursor = p;
    z->mLeft -= n;
    Advance(ls);
}

void ReadLongString(VmLexer* ls, VmTokenInfo* tok, int level) {
    SaveAndAdvance(ls); // the second '['
    // A line break right after the opening bracket is counted but does not become part of the
    // string.
    if (IsNewline(ls->mCurrent))
        IncLine(ls);
    for (;;) {
        switch (ls->mCurrent) {
        case -1:
            VmLexerError(ls, tok ? "unfinished long string" : "unfinished long comment", eTkEof);
        case '[':
            if (SkipSeparator(ls) == level) {
                SaveAndAdvance(ls);
                if (level == 0)
                    VmLexerError(ls, "nesting of [[...]] is deprecated", '[');
            }
            break;
        case ']':
            // In a level 1 string, "]]=]" first yields level 0, which stays as text. The second
            // ']' was not consumed, so the next pass starts from it and finds the closer.
            if (SkipSeparator(ls) == level) {
                SaveAndAdvance(ls);
                if (tok != nullptr) {
                    // Each delimiter is two brackets plus level '=' signs. For "[==[ab]==]" the
                    // buffer holds 10 bytes and cut is 4, which leaves the 2 bytes "ab".
                    size_t cut = static_cast<size_t>(2 + level);
                    tok->mpString = VmLexerNewString(ls, ls->mpBuffer->mpData + cut, ls->mpBuffer->mLen - 2 * cut);
                }
                return;
            }
            break;
        case '\n':
        case '\r':
            // Whatever form the break has in the source, the string gets a single '\n'.
            Save(ls, '\n');
            IncLine(ls);
            if (tok == nullptr)
                ResetBuffer(ls); // comments do not accumulate
            break;
        default:
            TakePlainRun(ls, tok != nullptr);
            break;
        }
    }
}

// For a letter escape, returns the byte it stands for with mCurrent still on the letter, which
// ReadString then skips. -1 means ReadString has nothing left to save.
int ReadEscape(VmLexer* ls) {
    Advance(ls); // the backslash is not kept
    switch (ls->mCurrent) {
    case 'a':
        return '\a';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'v':
        return '\v';
    case '\n':
    case '\r':
        Save(ls, '\n');
        IncLine(ls);
        return -1;
    case -1:
        return -1; // the loop reports the unfinished string
    default: {
        if (!IsDigit(ls->mCurrent)) {
            SaveAndAdvance(ls); // \\ \" \' and any other character stand for themselves
            return -1;
        }
        int c = 0;
        int i = 0;
        // Reads at most three digits: "\0651" gives 65 and leaves '1' as an ordinary character.
        // Three digits can reach 999, hence the range check below.
        do {
            c = 10 * c + (ls->mCurrent - '0');
            Advance(ls);
        } while (++i < 3 && IsDigit(ls->mCurrent));
        if (c > 255)
            VmLexerError(ls, "escape sequence too large", eTkString);
        Save(ls, c);
        return -1;
    }
    }
}

void ReadString(VmLexer* ls, int quote, VmTokenInfo* tok) {
    SaveAndAdvance(ls);
    while (ls->mCurrent != quote) {
        switch (ls->mCurrent) {
        case -1:
            VmLexerError(ls, "unfinished string", eTkEof);
        case '\n':
        case '\r':
            // eTkString makes the message quote the text read so far, while eTkEof above shows
            // "<eof>".
            VmLexerError(ls, "unfinished string", eTkString);
        case '\\': {
            int c = ReadEscape(ls);
            if (c >= 0) {
                Save(ls, c);
                Advance(ls);
            }
            break;
        }
        default:
            SaveAndAdvance(ls);
            break;
        }
    }
    SaveAndAdvance(ls);
    // The buffer includes both quotes: "ab" is 4 bytes there and 2 in the result.
    tok->mpString = VmLexerNewString(ls, ls->mpBuffer->mpData + 1, ls->mpBuffer->mLen - 2);
}

void ReplaceChar(VmBuffer* b, char from, char to) {
    for (size_t i = 0; i < b->mLen; i++)
        if (b->mpData[i] == from)
            b->mpData[i] = to;
}

// The buffer holds the numeral and its terminator.
void ConvertNumeral(VmLexer* ls, VmTokenInfo* tok) {
    VmBuffer* b = ls->mpBuffer;
    // The first try uses the point that worked last. If that fails in a locale with a decimal
    // comma, "3.14" is tried again as "3,14".
    ReplaceChar(b, '.', ls->mDecimalPoint);
    if (VmStringToNumber(b->mpData, &tok->mNumber))
        return;
    // Retry with the locale's decimal point, kept for later numerals.
    char old = ls->mDecimalPoint;
    const struct lconv* cv = localeconv();
    ls->mDecimalPoint =
        (cv != nullptr && cv->decimal_point != nullptr && cv->decimal_point[0] != '\0') ? cv->decimal_point[0] : '.';
    ReplaceChar(b, old, ls->mDecimalPoint);
    if (VmStringToNumber(b->mpData, &tok->mNumber))
        return;
    // Puts '.' back so that the message shows the numeral as it was written.
    ReplaceChar(b, ls->mDecimalPoint, '.');
    VmLexerError(ls, "malformed number", eTkNumber);
}

// Gathers greedily and leaves judgement to ConvertNumeral, so "3..2" and "3x" are each one
// numeral, not several tokens.
void ReadNumeral(VmLexer* ls, VmTokenInfo* tok) {
    do {
        SaveAndAdvance(ls);
    } while (IsDigit(ls->mCurrent) || ls->mCurrent == '.');
    if (CheckNext(ls, "Ee"))
        CheckNext(ls, "+-");
    // Also picks up the digits of an exponent: for "1e+5" the steps above take "1e+" and this loop
    // takes "5".
    while (IsNameChar(ls->mCurrent))
        SaveAndAdvance(ls);
    // VmStringToNumber gets no length, so the text needs its terminator.
    Save(ls, '\0');
    ConvertNumeral(ls, tok);
}

// Two-character operators that end in '='.
int ReadCompare(VmLexer* ls, int single, int twin) {
    Advance(ls);
    if (ls->mCurrent != '=')
        return single;
    Advance(ls);
    return twin;
}

// Returns the token kind, and fills tok only for numbers, names and strings. Blanks, line breaks
// and comments go round the loop again.
int Scan(VmLexer* ls, VmTokenInfo* tok) {
    ResetBuffer(ls);
    for (;;) {
        switch (ls->mCurrent) {
        case '\n':
        case '\r':
            IncLine(ls);
            continue;
        case '-': {
            Advance(ls);
            if (ls->mCurrent != '-')
                return '-';
            Advance(ls);
            if (ls->mCurrent == '[') {
                int level = SkipSeparator(ls);
                // The bracket just saved belongs to a comment. "--[=x" has no valid level and is
                // skipped as a short comment.
                ResetBuffer(ls);
                if (level >= 0) {
                    ReadLongString(ls, nullptr, level);
                    ResetBuffer(ls);
                    continue;
                }
            }
            // Stops on the line break without taking it, so that the loop counts it through
            // IncLine.
            while (!IsNewline(ls->mCurrent) && ls->mCurrent != -1)
                Advance(ls);
            continue;
        }
        case '[': {
            int level = SkipSeparator(ls);
            if (level >= 0) {
                ReadLongString(ls, tok, level);
                return eTkString;
            }
            if (level == -1)
                return '[';
            VmLexerError(ls, "invalid long string delimiter", eTkString);
        }
        case '=':
            return ReadCompare(ls, '=', eTkEq);
        case '<':
            return ReadCompare(ls, '<', eTkLe);
        case '>':
            return ReadCompare(ls, '>', eTkGe);
        case '~':
            return ReadCompare(ls, '~', eTkNe);
        case '"':
        case '\'':
            ReadString(ls, ls->mCurrent, tok);
            return eTkString;
        case '.':
            // The dot is saved before looking further because it may start a numeral: for ".5",
            // ReadNumeral continues with the dot already in the buffer.
            SaveAndAdvance(ls);
            if (CheckNext(ls, "."))
                return CheckNext(ls, ".") ? eTkDots : eTkConcat;
            if (!IsDigit(ls->mCurrent))
                return '.';
            ReadNumeral(ls, tok);
            return eTkNumber;
        case -1:
            // Nothing is consumed, so scanning again at the end gives eTkEof again.
            return eTkEof;
        default:
            break;
        }
        int c = ls->mCurrent;
        if (Is(c, kSpace)) {
            Advance(ls);
            continue;
        }
        if (IsDigit(c)) {
            ReadNumeral(ls, tok);
            return eTkNumber;
        }
        if (IsAlpha(c) || c == '_') {
            do {
                SaveAndAdvance(ls);
            } while (IsNameChar(ls->mCurrent));
            VmString* s = VmLexerNewString(ls, ls->mpBuffer->mpData, ls->mpBuffer->mLen);
            // mReserved is the keyword's index plus one, and 0 for an ordinary name: "and" has 1
            // and becomes 257.
            if (s->mReserved > 0)
                return s->mReserved - 1 + kVmFirstReserved;
            tok->mpString = s;
            return eTkName;
        }
        Advance(ls);
        return c;
    }
}

// Text of the current token for a "near" part.
const char* TokenNearText(VmLexer* ls, int token) {
    switch (token) {
    case eTkName:
    case eTkString:
    case eTkNumber:
        // The buffer has a length but no terminator of its own, and the text goes into a "%s".
        Save(ls, '\0');
        return ls->mpBuffer->mpData;
    default:
        return VmTokenText(ls, token);
    }
}

} // namespace

void VmLexerInit(lua_State* L) {
    for (int i = 0; i < kVmReservedCount; i++) {
        VmString* s = VmStringNew(L, kTokenNames[i]);
        // Scan knows a keyword by the mark on its string object, so that object must outlive
        // collections; a fresh string with the same text would lack the mark.
        VmFix(s);
        s->mReserved = static_cast<uint8_t>(i + 1);
    }
}

void VmLexerSetInput(lua_State* L, VmLexer* ls, VmReader* z, VmBuffer* buffer, VmString* source) {
    ls->mDecimalPoint = '.';
    ls->mpL = L;
    ls->mLookahead.mKind = eTkEof;
    ls->mpZ = z;
    // Must be set before a name or string is scanned, because VmLexerNewString reads through it.
    ls->mpFs = nullptr;
    ls->mLine = 1;
    ls->mLastLine = 1;
    ls->mpSource = source;
    ls->mpBuffer = buffer;
    // GrowBuffer doubles the size, so it must not start from zero.
    VmBufferReserve(L, buffer, 32);
    buffer->mLen = 0;
    Advance(ls);
}

void VmLexerNext(VmLexer* ls) {
    ls->mLastLine = ls->mLine;
    // A held eTkEof looks like an empty slot, which does no harm: the scan below finds the end
    // again.
    if (ls->mLookahead.mKind != eTkEof) {
        ls->mToken = ls->mLookahead;
        ls->mLookahead.mKind = eTkEof;
        return;
    }
    ls->mToken.mKind = Scan(ls, &ls->mToken);
}

// Overwrites the held token, so call it only when none is held. mToken stays as it was, but the
// buffer now has the later token's text.
void VmLexerLookahead(VmLexer* ls) { ls->mLookahead.mKind = Scan(ls, &ls->mLookahead); }

const char* VmTokenText(VmLexer* ls, int token) {
    if (token >= kVmFirstReserved)
        return kTokenNames[token - kVmFirstReserved];
    // Control bytes are shown by number, so byte 1 reads "char(1)" in a message.
    if (Is(token, kCntrl))
        return VmPushFormatted(ls->mpL, "char(%d)", token);
    return VmPushFormatted(ls->mpL, "%c", token);
}

void VmLexerError(VmLexer* ls, const char* msg, int token) {
    char source[80];
    VmChunkId(source, ls->mpSource->Data(), sizeof(source));
    msg = VmPushFormatted(ls->mpL, "%s:%d: %s", source, ls->mLine, msg);
    // TokenNearText is evaluated before the push, so the complete message is the last string
    // pushed when VmThrow runs.
    if (token != 0)
        VmPushFormatted(ls->mpL, "%s near '%s'", msg, TokenNearText(ls, token));
    VmThrow(ls->mpL, LUA_ERRSYNTAX);
}

void VmSyntaxError(VmLexer* ls, const char* msg) { VmLexerError(ls, msg, ls->mToken.mKind); }

VmString* VmLexerNewString(VmLexer* ls, const char* s, size_t len) {
    lua_State* L = ls->mpL;
    VmString* ts = VmStringIntern(L, s, len);
    VmValue* slot = VmTableSetString(L, ls->mpFs->mpConstLookup, ts);
    // A nil slot means the string is new to this function. The value must become non-nil to hold
    // the entry, and the collector may run only after that, or it could free ts.
    if (VmIsNil(slot)) {
        VmSetBool(slot, 1);
        VmCheckGC(L);
    }
    return ts;
}
