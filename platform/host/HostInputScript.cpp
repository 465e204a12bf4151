/*
 * Turns the text of an input script into events and delivers them in script order as the game's
 * clock advances. Parse, fed directly or by Load, cuts each line into words, reads its time, has
 * an EventParser fill one event and keeps the list only if no line was bad. ApplyDue then walks
 * the list from mNext and stops at the first event not yet due, so one event holds back those
 * after it. Events that wait for a console line become due through the hearing functions, which
 * may run on other threads; gHearingLock guards the place in the list and what was heard.
 */
#include "platform/host/HostInputScript.h"

#include "core/AbsoluteClock.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/FrameClock.h"
#include "platform/host/HostInputTarget.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The extended gamepad's buttons in code order from 0x1580, then the pause button.
const char* const kPadNames[] = {"A", "B", "X", "Y", "LS", "LT", "RS", "RT", "LEFT", "RIGHT", "UP", "DOWN"};
// A button's code is this plus its index in kPadNames: "LEFT" at index 8 is 0x1588. Reordering the
// names would change the codes that scripts send.
constexpr int32_t kPadFirstCode = 0x1580;
// Lies beyond the table's run, which ends at 0x158B, so ParsePad and HostPadButtonName treat it
// separately.
constexpr int32_t kPadPauseCode = 0x15FF;
// ParseKey accepts codes of this range in their 0x form although they are not characters; the
// arrow and function keys of kKeyNames fall inside it.
constexpr int32_t kSpecialKeyFirst = 0xF700;
constexpr int32_t kSpecialKeyLast = 0xF7FF;
// The largest int32_t: frames and touch ids are read as long up to this limit and can then be
// narrowed without loss.
constexpr long kMaxFrame = 2147483647L;

// Must keep the order of HostPadValue, because the index found here becomes both the slot in
// mPadValues and the bit in mArg.
const char* const kPadValueNames[kHostPadValueCount] = {"a",  "b",  "x",  "y",  "ls", "rs", "lt",
                                                        "rt", "dx", "dy", "lx", "ly", "rx", "ry"};

struct NamedKey {
    const char* mName;
    int32_t mCode;
};
// The key names of "key down|up KEY" (the single character and 0x forms work there too).
const NamedKey kKeyNames[] = {
    {"space", 0x20},      {"return", 0x0D},        {"enter", 0x0D},        {"escape", 0x1B},  {"tab", 0x09},
    {"backspace", 0x08},  {"shift", 16},           {"ctrl", 17},           {"alt", 18},       {"up", 0xF700},
    {"down", 0xF701},     {"left", 0xF702},        {"right", 0xF703},      {"f1", 0xF704},    {"f2", 0xF705},
    {"f3", 0xF706},       {"f4", 0xF707},          {"f5", 0xF708},         {"f6", 0xF709},    {"f7", 0xF70A},
    {"f8", 0xF70B},       {"f9", 0xF70C},          {"f10", 0xF70D},        {"f11", 0xF70E},   {"f12", 0xF70F},
    {"insert", 0xF727},   {"delete", 0xF728},      {"home", 0xF729},       {"end", 0xF72B},   {"pageup", 0xF72C},
    {"pagedown", 0xF72D}, {"printscreen", 0xF72E}, {"scrolllock", 0xF72F}, {"pause", 0xF730},
};

// The index found is stored as the event's mCode, so the order must match HostTouchPhase. The next
// three tables depend in the same way on HostKeyboardAction, HostAppEvent and HostBatteryState.
const char* const kTouchPhases[] = {"began", "moved", "ended", "cancelled"};
const char* const kKeyboardActions[] = {"type", "paste", "backspace", "return", "done", "hide"};
const char* const kAppEvents[] = {"resign", "background", "foreground", "active", "memory", "terminate"};
const char* const kBatteryStates[] = {"unknown", "unplugged", "charging", "full"};
// The index is the orientation number itself, 0 to 6, which a script may also write as a digit.
const char* const kOrientations[] = {"unknown",        "portrait", "upsidedown", "landscapeleft",
                                     "landscaperight", "faceup",   "facedown"};
const char* const kSwipeNames[] = {"right", "left", "up", "down"}; // directions 1, 2, 4, 8

// Finds an exact, case-sensitive match and returns its index, or -1. The array's size is deduced,
// so a table can grow without a count to keep in step.
template <size_t N>
int32_t IndexOf(const char* const (&names)[N], const std::string& word) {
    for (size_t i = 0; i < N; ++i)
        if (word == names[i])
            return int32_t(i);
    return -1;
}

// The carriage return counts as a blank, so lines ending in CR LF parse like those ending in LF
// alone. The line feed is absent because lines are already cut there.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

struct Word {
    std::string mText;
    // Lets a text field go back to the raw line. In "1.5 kbd type hi" the word "type" ends at 12,
    // and ReadText starts from there.
    size_t mEnd = 0; // offset just past the word in its line
};

// The blank-separated words of a line, up to its comment.
std::vector<Word> Words(const char* begin, const char* end) {
    std::vector<Word> words;
    const char* p = begin;
    // A '#' ends the scan wherever it stands, even within a word or between quotes: "a#b" yields
    // only "a". Quoted texts are therefore read from the raw line and not from these words.
    while (p < end && *p != '#') {
        if (IsBlank(*p)) {
            ++p;
            continue;
        }
        const char* start = p;
        while (p < end && *p != '#' && !IsBlank(*p))
            ++p;
        words.push_back({std::string(start, size_t(p - start)), size_t(p - begin)});
    }
    return words;
}

// The length of the UTF-8 sequence at text[i] (2 to 4 bytes, no overlong or surrogate forms), or 0.
size_t Utf8SequenceLength(const std::string& text, size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The first byte fixes the length. 0xC0 and 0xC1 could only start overlong forms, and anything
    // above 0xF4 would pass 0x10FFFF, so these give 0, as do stray continuation bytes.
    const size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 0;
    }
    const unsigned char second = static_cast<unsigned char>(text[i + 1]);
    // For four first bytes the second has a narrower range. ED A0 80, for example, has the right
    // shape but encodes the surrogate 0xD800, so it is refused here.
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
        (c == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

// Text as an error shows it: printable ASCII and whole UTF-8 characters as they are, every other
// byte (controls, invalid UTF-8) as \xHH, so that no byte of the file reaches the terminal raw.
std::string Escaped(const std::string& text) {
    std::string shown;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            shown += char(c);
            ++i;
        } else if (const size_t length = c >= 0x80 ? Utf8SequenceLength(text, i) : 0) {
            shown.append(text, i, length);
            i += length;
        } else {
            // Room for the backslash, the x, two hex digits and the terminating NUL.
            char hex[5];
            std::snprintf(hex, sizeof(hex), "\\x%02x", c);
            shown += hex;
            ++i;
        }
    }
    return shown;
}

// A word as error text shows it: at most 24 bytes, quoted (escaped when the error is made).
std::string Shown(const std::string& word) {
    // The cut counts bytes and may split a UTF-8 character; Escaped then shows the leftover bytes
    // as \xHH.
    return "\"" + (word.size() > 24 ? word.substr(0, 24) + "..." : word) + "\"";
}

std::string Format(const char* format, double value) {
    char text[48];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// A finite decimal number (digits, sign, point, exponent; no "inf", "nan" or hex).
bool ParseNumber(const std::string& word, float& value) {
    // strtod alone would also take "inf", "nan", hex and leading blanks; restricting the
    // characters first rules them out.
    if (word.empty() || word.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(word.c_str(), &end);
    // The whole word must be used up, so "1.2.3" fails where strtod stops at the second point.
    // ERANGE refuses values a double cannot hold.
    if (end != word.c_str() + word.size() || errno == ERANGE)
        return false;
    value = float(parsed);
    // A finite double may still be too large for a float: 1e39 passes strtod and is refused here.
    return std::isfinite(value);
}

// A decimal count from 0 to `max` (digits only).
bool ParseCount(const std::string& word, long max, long& value) {
    // Ten digits are enough for 2147483647, the largest limit passed in. Signs are refused with
    // the other non-digits, so the value cannot be negative.
    if (word.empty() || word.size() > 10 || word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Written even when the limit then refuses it; a caller that goes on after a false result must
    // not rely on the old value.
    value = std::strtol(word.c_str(), nullptr, 10);
    return value <= max;
}

bool ParsePosition(const std::string& word, float& value, std::string& reason) {
    if (!ParseNumber(word, value)) {
        reason = "bad position " + Shown(word);
        return false;
    }
    // The range is inclusive: 1e6 itself is accepted.
    if (std::fabs(double(value)) > HostInputScript::kMaxPosition) {
        reason = "position " + Shown(word) + " outside -1e6..1e6";
        return false;
    }
    return true;
}

// One printable character, or "0x" and up to four hex digits naming a printable character (the
// blank and '#' have no other form) or a special key.
bool ParseKey(const std::string& word, int32_t& code) {
    if (word.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(word[0]);
        code = c;
        // Leaves out the blank and the control characters below it, DEL, and bytes from 0x80 on.
        return c > 0x20 && c < 0x7F;
    }
    // Three to six characters means one to four digits after the "0x", so the value stays within
    // 0xFFFF.
    if (word.size() < 3 || word.size() > 6 || word[0] != '0' || (word[1] != 'x' && word[1] != 'X') ||
        word.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos)
        return false;
    code = int32_t(std::strtol(word.c_str() + 2, nullptr, 16));
    // "0x23" is how a script presses '#', which would otherwise start a comment. "0x0D" is refused
    // here; that key is reached by its name in ParseNamedKey.
    return (code >= 0x20 && code < 0x7F) || (code >= kSpecialKeyFirst && code <= kSpecialKeyLast);
}

bool ParseNamedKey(const std::string& word, int32_t& code) {
    // Names come first and are longer than one character, so they cannot hide a single-character
    // key. Codes such as shift's 16 are reachable only this way, since ParseKey refuses them in 0x
    // form.
    for (const NamedKey& key : kKeyNames) {
        if (word == key.mName) {
            code = key.mCode;
            return true;
        }
    }
    return ParseKey(word, code);
}

bool ParsePad(const std::string& word, int32_t& code) {
    for (int32_t i = 0; i < int32_t(std::size(kPadNames)); ++i) {
        if (word == kPadNames[i]) {
            code = kPadFirstCode + i;
            return true;
        }
    }
    // The code is set before the test, so it means something only when the function returns true.
    code = kPadPauseCode;
    return word == "PAUSE";
}

// Whether the bytes are well-formed UTF-8 without NUL (shortest forms, no surrogates).
bool IsUtf8Text(const std::string& text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p++;
        if (c == 0)
            return false;
        if (c < 0x80)
            continue;
        // The number of continuation bytes the first byte promises: 0xE2 promises 2. A byte from
        // 0x80 to 0xBF cannot start a character and gives -1.
        int32_t more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        if (more < 0 || c > 0xF4 || c == 0xC0 || c == 0xC1 || end - p < more)
            return false;
        // Keeps the payload bits of the first byte: the mask is 0x1F, 0x0F or 0x07 for 1, 2 or 3
        // further bytes.
        uint32_t value = c & (0x3F >> more);
        for (int32_t i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (*p & 0x3F);
        }
        // A value below the least for its length was written longer than needed. E0 80 80 decodes
        // to 0, which is under 0x800, and is refused.
        const uint32_t least = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
    }
    return true;
}

// Reads one text at `pos` of the line (after blanks): a bare word up to a blank or '#', or a
// double-quoted text with \" \\ \n \t and \xHH. `what` names it in reasons; the text itself never
// shows there.
bool ReadText(const char* line, size_t size, size_t& pos, const char* what, std::string& text, std::string& reason) {
    while (pos < size && IsBlank(line[pos]))
        ++pos;
    text.clear();
    // A missing text is an error, but a quoted empty one ("") is not and yields an empty string.
    if (pos >= size || line[pos] == '#') {
        reason = std::string(what) + " missing";
        return false;
    }
    if (line[pos] != '"') {
        // Backslashes and quotes inside a bare word are ordinary characters; escapes work only in
        // the quoted form.
        while (pos < size && line[pos] != '#' && !IsBlank(line[pos]))
            text += line[pos++];
    } else {
        // Inside quotes, blanks and '#' belong to the text. On leaving at the closing quote, pos
        // stands just past it, where the caller goes on reading.
        for (++pos;; ++pos) {
            if (pos >= size) {
                reason = std::string(what) + ": the quote is not closed";
                return false;
            }
            char c = line[pos];
            if (c == '"') {
                ++pos;
                break;
            }
            if (c == '\\') {
                // A backslash as the line's last byte gives NUL here, which matches no escape and
                // is reported as a bad one.
                const char e = pos + 1 < size ? line[++pos] : '\0';
                if (e == 'n' || e == 't' || e == '"' || e == '\\') {
                    c = e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else if (e == 'x' && pos + 2 < size && std::isxdigit(static_cast<unsigned char>(line[pos + 1])) &&
                           std::isxdigit(static_cast<unsigned char>(line[pos + 2]))) {
                    c = char(std::strtol(std::string(line + pos + 1, 2).c_str(), nullptr, 16));
                    // Stops on the second hex digit; the loop's own step then moves past it.
                    pos += 2;
                } else {
                    reason = std::string(what) + ": bad escape (\\\" \\\\ \\n \\t \\xHH)";
                    return false;
                }
            }
            text += c;
            // Stops as soon as the limit is passed; the check after the loop reports it, for bare
            // words too.
            if (text.size() > HostInputScript::kMaxTextSize)
                break;
        }
    }
    if (text.size() > HostInputScript::kMaxTextSize) {
        reason = std::string(what) + " over 1024 bytes";
        return false;
    }
    // Checked after the escapes are resolved, so bytes written as \xHH must also form valid UTF-8,
    // and \x00 is refused.
    if (!IsUtf8Text(text)) {
        reason = std::string(what) + " is not UTF-8 text";
        return false;
    }
    return true;
}

// Nothing but blanks and a comment from `pos` on.
bool AtLineEnd(const char* line, size_t size, size_t pos) {
    while (pos < size && IsBlank(line[pos]))
        ++pos;
    return pos >= size || line[pos] == '#';
}

// What a line's parse keeps between lines: the one finger and the touches down.
struct ParseState {
    // Checked against each down, move and up line, so a script with an impossible order fails when
    // read and not when played.
    bool mbFingerDown = false;
    // Ids of the touches that began and have not ended or been cancelled, in the order they began.
    std::vector<int32_t> mHeld;
};

// One line's words after its time, and its raw text for the text fields.
struct LineInput {
    // A reference: the word list must outlive the parser that reads it.
    const std::vector<Word>& mWords;
    const char* mLine;
    size_t mSize;
};

// Reads one line's event into mEvent. Word 0 is the time and word 1 picks the method; that method
// checks its words, fills the event and sets mUsed to the number of words it took, so that Parse
// can refuse leftovers. A parser serves a single line, while ParseState carries over to the next
// one. After a failure the event and the state may be half changed, which is harmless only because
// reading stops at the first error.
class EventParser {
public:
    EventParser(const LineInput& in, HostInputEvent& event, ParseState& state)
        : mWords(in.mWords), mIn(in), mEvent(event), mState(state) {}

    bool Parse(std::string& reason);

private:
    // Returns false so that a method can record its reason and leave in one statement.
    bool Fail(const std::string& text) {
        mReason = text;
        return false;
    }
    size_t Count() const { return mWords.size(); }
    const std::string& W(size_t i) const { return mWords[i].mText; }

    bool Finger();
    bool Key();
    bool Pad();
    bool PadNumber(const std::string& word, int32_t& pad);
    bool Touch();
    bool Gesture();
    bool Keyboard();
    bool Alert();
    bool App();
    bool Battery();
    bool Url();
    bool Screen();
    bool Orientation();
    bool Token();
    // Reads texts from after word `after`, then the line must end.
    bool Texts(size_t after, size_t count, const char* const* what, bool secret);

    const std::vector<Word>& mWords;
    const LineInput& mIn;
    HostInputEvent& mEvent;
    ParseState& mState;
    // Starts past the time and the event's name, which suits an event without further words, such
    // as "up".
    size_t mUsed = 2;
    bool mbRestRead = false; // the texts checked the rest of the line
    std::string mReason;
};

bool EventParser::Parse(std::string& reason) {
    if (Count() < 2)
        return (reason = "an event must follow the time"), false;
    const std::string& what = W(1);
    bool good = false;
    if (what == "down" || what == "move" || what == "up")
        good = Finger();
    else if (what == "key")
        good = Key();
    else if (what == "pad")
        good = Pad();
    else if (what == "touch")
        good = Touch();
    else if (what == "gesture")
        good = Gesture();
    else if (what == "kbd")
        good = Keyboard();
    else if (what == "alert")
        good = Alert();
    else if (what == "app")
        good = App();
    else if (what == "battery")
        good = Battery();
    else if (what == "url")
        good = Url();
    else if (what == "screen")
        good = Screen();
    else if (what == "orientation")
        good = Orientation();
    else if (what == "token")
        good = Token();
    else
        mReason = "unknown event " + Shown(what) +
                  " (down, move, up, key, pad, touch, gesture, kbd, alert, app, battery, url, screen, orientation or "
                  "token)";
    // Skipped once a method has checked the raw line itself: a quoted text with blanks spans
    // several words, so the count would be wrong. This message also quotes the leftover word,
    // which the alert lines must avoid.
    if (good && !mbRestRead && Count() > mUsed)
        good = Fail("unexpected " + Shown(W(mUsed)) + " after the event");
    reason = mReason;
    return good;
}

bool EventParser::Finger() {
    const std::string& what = W(1);
    if (what == "up") {
        mEvent.mKind = HostInputEvent::eTouchUp;
        if (!mState.mbFingerDown)
            return Fail("up while the finger is up");
        mState.mbFingerDown = false;
        return true;
    }
    mEvent.mKind = what == "down" ? HostInputEvent::eTouchDown : HostInputEvent::eTouchMove;
    if (Count() < 4)
        return Fail(what + " wants X and Y");
    if (!ParsePosition(W(2), mEvent.mX, mReason) || !ParsePosition(W(3), mEvent.mY, mReason))
        return false;
    // One comparison covers both mistakes: "down" needs the finger up, "move" needs it down.
    if (mState.mbFingerDown == (what == "down"))
        return Fail(what + (mState.mbFingerDown ? " while the finger is down" : " while the finger is up"));
    mState.mbFingerDown = true;
    mUsed = 4;
    return true;
}

// "key C down|up" (the first form) or "key down|up KEY".
bool EventParser::Key() {
    mEvent.mKind = HostInputEvent::eKey;
    mUsed = 4;
    // Looking for down or up in this place first settles the ambiguous lines: "key down up"
    // presses the up arrow and does not release a key called "down".
    if (Count() >= 3 && (W(2) == "down" || W(2) == "up")) {
        mEvent.mbPressed = W(2) == "down";
        if (Count() < 4)
            return Fail("key " + W(2) + " wants a key");
        if (!ParseNamedKey(W(3), mEvent.mCode))
            return Fail("unknown key " + Shown(W(3)) +
                        " (a printable character, its 0x code, 0xF700 to 0xF7FF or a key name)");
        return true;
    }
    if (Count() < 4 || (W(3) != "down" && W(3) != "up"))
        return Fail("key wants a key then down or up");
    if (!ParseKey(W(2), mEvent.mCode))
        return Fail("key wants a printable character, its 0x code or 0xF700 to 0xF7FF, not " + Shown(W(2)));
    mEvent.mbPressed = W(3) == "down";
    return true;
}

bool EventParser::PadNumber(const std::string& word, int32_t& pad) {
    long value = 0;
    // The limit refuses 5 and above, the second test refuses 0.
    if (!ParseCount(word, kHostMaxPads, value) || value < 1)
        return Fail("bad pad " + Shown(word) + " (1 to 4)");
    pad = int32_t(value);
    return true;
}

// "pad NAME down|up" (the first form), "pad connect P PROFILE...", "pad disconnect P",
// "pad P pause" and "pad P NAME=V...".
bool EventParser::Pad() {
    if (Count() < 3)
        return Fail("pad wants a button then down or up, connect, disconnect or a pad number");
    const std::string& first = W(2);
    if (first == "connect" || first == "disconnect") {
        const bool connect = first == "connect";
        mEvent.mKind = connect ? HostInputEvent::ePadConnect : HostInputEvent::ePadDisconnect;
        if (Count() < 4)
            return Fail("pad " + first + " wants a pad number");
        if (!PadNumber(W(3), mEvent.mCode))
            return false;
        mUsed = 4;
        if (!connect)
            return true;
        // Profiles may come in any order and may repeat, since each only sets its bit. This loop
        // uses up the rest of the line, so nothing is left over for Parse to refuse.
        for (; mUsed < Count(); ++mUsed) {
            if (W(mUsed) == "simple")
                mEvent.mArg |= int32_t(kHostPadSimple);
            else if (W(mUsed) == "extended")
                mEvent.mArg |= int32_t(kHostPadExtended);
            else
                return Fail("unknown pad profile " + Shown(W(mUsed)) + " (simple or extended)");
        }
        // A connect line without a profile is refused here, as HostGameControllers::Connect would
        // refuse it later.
        return mEvent.mArg ? true : Fail("pad connect wants its profiles (simple, extended)");
    }
    // No button name consists of digits, so a numeric word can only be a pad number.
    if (first.find_first_not_of("0123456789") == std::string::npos) {
        if (!PadNumber(first, mEvent.mCode))
            return false;
        if (Count() < 4)
            return Fail("pad " + first + " wants pause or NAME=VALUE");
        if (W(3) == "pause") {
            mEvent.mKind = HostInputEvent::ePadPause;
            mUsed = 4;
            return true;
        }
        mEvent.mKind = HostInputEvent::ePadValues;
        for (mUsed = 3; mUsed < Count(); ++mUsed) {
            const std::string& pair = W(mUsed);
            const size_t equals = pair.find('=');
            // In "lx=-0.5" the part before '=' gives index 10. A word without '=' gets -1 and is
            // reported like an unknown name.
            const int32_t value = equals == std::string::npos ? -1 : IndexOf(kPadValueNames, pair.substr(0, equals));
            if (value < 0)
                return Fail("unknown pad value " + Shown(pair) + " (a b x y ls rs lt rt dx dy lx ly rx ry, as NAME=V)");
            float number = 0.0f;
            if (!ParseNumber(pair.substr(equals + 1), number))
                return Fail("bad pad value " + Shown(pair));
            // All controls are limited to -1..1 here, without regard to the narrower 0..1 of
            // buttons and triggers. A name given twice keeps its last value.
            mEvent.mPadValues[value] = std::fmax(-1.0f, std::fmin(1.0f, number));
            // Marks which values the line gave, so that a control set to 0 differs from one not
            // mentioned: "lx=0" sets bit 10, which is 1024.
            mEvent.mArg |= int32_t(1u << value);
        }
        return true;
    }
    mEvent.mKind = HostInputEvent::ePad;
    if (Count() < 4 || (W(3) != "down" && W(3) != "up"))
        return Fail("pad wants a button then down or up, connect, disconnect or a pad number");
    if (!ParsePad(first, mEvent.mCode))
        return Fail("unknown pad button " + Shown(first));
    mEvent.mbPressed = W(3) == "down";
    mUsed = 4;
    return true;
}

// "touch began|moved|ended|cancelled ID X Y [ID X Y ...]".
bool EventParser::Touch() {
    mEvent.mKind = HostInputEvent::eTouches;
    const int32_t phase = Count() >= 3 ? IndexOf(kTouchPhases, W(2)) : -1;
    if (phase < 0)
        return Fail("touch wants began, moved, ended or cancelled");
    mEvent.mCode = phase;
    // The time, "touch" and the phase take three words, so six words make one touch and nine make
    // two.
    if (Count() < 6 || (Count() - 3) % 3 != 0)
        return Fail("touch wants ID X Y for each touch");
    if ((Count() - 3) / 3 > size_t(HostInputScript::kMaxTouches))
        return Fail("more than 32 touches in a set");
    for (size_t i = 3; i < Count(); i += 3) {
        HostScriptTouch touch;
        long id = 0;
        if (!ParseCount(W(i), kMaxFrame, id))
            return Fail("bad touch id " + Shown(W(i)) + " (0 to 2147483647)");
        touch.mId = int32_t(id);
        if (!ParsePosition(W(i + 1), touch.mX, mReason) || !ParsePosition(W(i + 2), touch.mY, mReason))
            return false;
        // Ids must differ within a set, so that each touch has one position.
        for (const HostScriptTouch& other : mEvent.mTouches)
            if (other.mId == touch.mId)
                return Fail("touch " + W(i) + " twice in one set");
        mEvent.mTouches.push_back(touch);
    }
    std::vector<int32_t>& held = mState.mHeld;
    // Runs after the whole set is read and updates the touches down. Moving, ending or cancelling
    // an id that is not down is accepted and changes nothing here.
    for (const HostScriptTouch& touch : mEvent.mTouches) {
        const auto found = std::find(held.begin(), held.end(), touch.mId);
        if (phase == eHostTouchBegan) {
            if (found != held.end())
                return Fail("touch " + std::to_string(touch.mId) + " began while down");
            // Limits the touches held over several lines; the earlier check covers only a single
            // set.
            if (held.size() >= size_t(HostInputScript::kMaxTouches))
                return Fail("more than 32 touches down");
            // Adding or erasing invalidates the iterator, which is why it is looked up afresh for
            // each touch.
            held.push_back(touch.mId);
        } else if (phase != eHostTouchMoved && found != held.end()) {
            held.erase(found);
        }
    }
    mUsed = Count();
    return true;
}

// "gesture swipe left|right|up|down X Y", "gesture tap X Y", "gesture rotate".
bool EventParser::Gesture() {
    mEvent.mKind = HostInputEvent::eGesture;
    const std::string kind = Count() >= 3 ? W(2) : "";
    // Index of the X word for a tap; a swipe moves it to 4 to make room for its direction.
    size_t at = 3;
    if (kind == "rotate") {
        mEvent.mCode = eHostGestureRotate;
        mUsed = 3;
        return true;
    }
    if (kind == "swipe") {
        const int32_t direction = Count() >= 4 ? IndexOf(kSwipeNames, W(3)) : -1;
        if (direction < 0)
            return Fail("gesture swipe wants left, right, up or down");
        mEvent.mCode = eHostGestureSwipe;
        // The table's index becomes a direction bit: "up" at index 2 gives 4.
        mEvent.mArg = 1 << direction;
        at = 4;
    } else if (kind == "tap") {
        mEvent.mCode = eHostGestureTap;
    } else {
        return Fail("gesture wants swipe, tap or rotate");
    }
    if (Count() < at + 2)
        return Fail("gesture " + kind + " wants X and Y");
    if (!ParsePosition(W(at), mEvent.mX, mReason) || !ParsePosition(W(at + 1), mEvent.mY, mReason))
        return false;
    mUsed = at + 2;
    return true;
}

bool EventParser::Texts(size_t after, size_t count, const char* const* what, bool secret) {
    // Resumes in the raw line just past word `after`, because the words have lost the blanks and
    // '#' of quoted texts.
    size_t pos = mWords[after].mEnd;
    for (size_t i = 0; i < count; ++i) {
        std::string text;
        if (!ReadText(mIn.mLine, mIn.mSize, pos, what[i], text, mReason))
            return false;
        if (count == 1 && !secret)
            mEvent.mText.swap(text);
        else
            mEvent.mTexts.push_back(std::move(text));
    }
    mbRestRead = true;
    // Catches a second text or word after the last one expected, using the position where ReadText
    // stopped.
    if (!AtLineEnd(mIn.mLine, mIn.mSize, pos))
        return Fail(secret ? "unexpected text after the answer" : "unexpected text after the event");
    return true;
}

// "kbd type TEXT", "kbd paste TEXT", "kbd backspace|return|done|hide".
bool EventParser::Keyboard() {
    mEvent.mKind = HostInputEvent::eKeyboard;
    const int32_t action = Count() >= 3 ? IndexOf(kKeyboardActions, W(2)) : -1;
    if (action < 0)
        return Fail("kbd wants type, paste, backspace, return, done or hide");
    mEvent.mCode = action;
    mUsed = 3;
    if (action != eHostKeyboardType && action != eHostKeyboardPaste)
        return true;
    static const char* const kWhat[] = {"the text"};
    return Texts(2, 1, kWhat, false);
}

// "alert ok [TEXT [TEXT]]" or "alert cancel". The texts may be a name and a password: no reason
// ever quotes them.
bool EventParser::Alert() {
    mEvent.mKind = HostInputEvent::eAlert;
    if (Count() < 3 || (W(2) != "ok" && W(2) != "cancel"))
        return Fail("alert wants ok or cancel");
    mEvent.mbPressed = W(2) == "ok";
    mUsed = 3;
    // Set before any text is read, so that Parse does not quote a leftover word, which could be a
    // password.
    mbRestRead = true;
    if (!mEvent.mbPressed)
        return AtLineEnd(mIn.mLine, mIn.mSize, mWords[2].mEnd) ? true : Fail("unexpected text after the answer");
    static const char* const kWhat[] = {"the first alert text", "the second alert text"};
    size_t pos = mWords[2].mEnd;
    // Takes up to two texts and stops early at the line's end or a comment. "alert ok" alone
    // leaves mTexts empty, and a third text is refused by the check after the loop.
    for (size_t i = 0; i < 2 && !AtLineEnd(mIn.mLine, mIn.mSize, pos); ++i) {
        std::string text;
        if (!ReadText(mIn.mLine, mIn.mSize, pos, kWhat[i], text, mReason))
            return false;
        mEvent.mTexts.push_back(std::move(text));
    }
    return AtLineEnd(mIn.mLine, mIn.mSize, pos) ? true : Fail("unexpected text after the answer");
}

bool EventParser::App() {
    mEvent.mKind = HostInputEvent::eApp;
    mEvent.mCode = Count() >= 3 ? IndexOf(kAppEvents, W(2)) : -1;
    if (mEvent.mCode < 0)
        return Fail("app wants resign, background, foreground, active, memory or terminate");
    mUsed = 3;
    return true;
}

// "battery LEVEL [unknown|unplugged|charging|full]".
bool EventParser::Battery() {
    mEvent.mKind = HostInputEvent::eBattery;
    // ParseNumber comes first, since the range test needs the value it writes. The -1 is compared
    // exactly, so -0.5 is refused.
    if (Count() < 3 || !ParseNumber(W(2), mEvent.mX) ||
        !((mEvent.mX >= 0.0f && mEvent.mX <= 1.0f) || mEvent.mX == -1.0f))
        return Fail("battery wants a level from 0 to 1, or -1 when unknown");
    // The state when the line names none.
    mEvent.mCode = eHostBatteryUnplugged;
    mUsed = 3;
    if (Count() >= 4) {
        mEvent.mCode = IndexOf(kBatteryStates, W(3));
        if (mEvent.mCode < 0)
            return Fail("unknown battery state " + Shown(W(3)) + " (unknown, unplugged, charging or full)");
        mUsed = 4;
    }
    return true;
}

bool EventParser::Url() {
    mEvent.mKind = HostInputEvent::eUrl;
    static const char* const kWhat[] = {"the URL"};
    if (Count() < 3)
        return Fail("url wants a URL");
    return Texts(1, 1, kWhat, false);
}

// "screen connect [WxH]" or "screen disconnect".
bool EventParser::Screen() {
    mEvent.mKind = HostInputEvent::eScreen;
    if (Count() < 3 || (W(2) != "connect" && W(2) != "disconnect"))
        return Fail("screen wants connect or disconnect");
    mEvent.mbPressed = W(2) == "connect";
    mUsed = 3;
    // A size is read only when connecting; after "disconnect" it is left over and Parse refuses
    // it. Without a size both fields stay 0.
    if (mEvent.mbPressed && Count() >= 4) {
        const std::string& size = W(3);
        // Splits at the first 'x': "1024x768" gives 1024 and 768. A second 'x' would end up in the
        // height and fail its digit check.
        const size_t x = size.find('x');
        long width = 0;
        long height = 0;
        if (x == std::string::npos || !ParseCount(size.substr(0, x), 16384, width) ||
            !ParseCount(size.substr(x + 1), 16384, height) || width < 1 || height < 1)
            return Fail("bad screen size " + Shown(size) + " (WxH, 1 to 16384)");
        mEvent.mCode = int32_t(width);
        mEvent.mArg = int32_t(height);
        mUsed = 4;
    }
    return true;
}

bool EventParser::Orientation() {
    mEvent.mKind = HostInputEvent::eOrientation;
    long value = -1;
    // A number above 6 also comes here with its value already written; the search then replaces it
    // with -1, so "7" is refused.
    if (Count() >= 3 && !ParseCount(W(2), 6, value))
        value = IndexOf(kOrientations, W(2));
    if (value < 0)
        return Fail("orientation wants 0 to 6 or unknown, portrait, upsidedown, landscapeleft, landscaperight, "
                    "faceup, facedown");
    mEvent.mCode = int32_t(value);
    mUsed = 3;
    return true;
}

// "token HEX" (the bytes, two digits each) or "token fail".
bool EventParser::Token() {
    mEvent.mKind = HostInputEvent::eToken;
    if (Count() < 3)
        return Fail("token wants its bytes in hex, or fail");
    mUsed = 3;
    // mbPressed keeps its false, which is what marks a failed registration.
    if (W(2) == "fail")
        return true;
    const std::string& hex = W(2);
    // An odd count would leave half a byte; the size limit is doubled because two digits make one
    // byte.
    if (hex.size() % 2 || hex.size() > 2 * HostInputScript::kMaxTextSize ||
        hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return Fail("token wants its bytes in hex (two digits each, at most 1024 bytes), or fail");
    // "0aff" becomes the two bytes 0x0A and 0xFF. Zero bytes are allowed, so the text must be used
    // with its size and not as a C string.
    for (size_t i = 0; i < hex.size(); i += 2)
        mEvent.mText += char(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
    mEvent.mbPressed = true;
    return true;
}

// Overwrites the bytes before the memory goes back (names and passwords of alert lines).
void WipeText(std::string& text) {
    // The volatile pointer keeps the compiler from dropping writes to memory that is about to be
    // freed.
    volatile char* p = text.data();
    for (size_t i = 0; i < text.size(); ++i)
        p[i] = 0;
    text.clear();
}

// A delay "+S": seconds from 0 after the plus.
bool ParseDelay(const std::string& word, float& seconds) {
    // ParseNumber accepts a sign of its own, so the character after the plus is checked to refuse
    // "++1" and "+-1".
    return word.size() >= 2 && word[0] == '+' &&
           (std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.') &&
           ParseNumber(word.substr(1), seconds) && seconds >= 0.0f;
}

// The line's time: "@N", "+S" or seconds; the times and frames before it must not be later (a "+S"
// time only follows the line before it).
bool ParseTime(const std::string& word, HostInputEvent& event, float lastTime, long lastFrame, std::string& reason) {
    if (!word.empty() && word[0] == '@') {
        long frame = 0;
        if (!ParseCount(word.substr(1), kMaxFrame, frame)) {
            reason = "bad frame " + Shown(word) + " (@ and 0 to 2147483647)";
            return false;
        }
        // An equal frame is fine: several lines may share one and are applied in script order.
        if (frame < lastFrame) {
            reason = "frame " + word.substr(1) + " goes back (the line before is at frame " +
                     std::to_string(lastFrame) + ")";
            return false;
        }
        event.mFrame = int32_t(frame);
        return true;
    }
    if (!word.empty() && word[0] == '+') {
        // Not compared with earlier times, as its base is known only when the event before it has
        // been applied.
        event.mTimeBase = HostInputEvent::eFromPrevious;
        if (ParseDelay(word, event.mTime))
            return true;
        reason = "bad delay " + Shown(word) + " (+ and seconds from 0)";
        return false;
    }
    if (!ParseNumber(word, event.mTime) || event.mTime < 0.0f) {
        reason = "bad time " + Shown(word) + " (seconds from 0, @ and a frame, + and seconds, or on and a text)";
        return false;
    }
    // Only times counted from the start are compared. After lines at 1, +5 and 2 this compares 2
    // with 1; when played, the last one still waits for the one before it.
    if (event.mTime < lastTime) {
        reason = "time " + word + " goes back (the line before is at " + Format("%g", double(lastTime)) + ")";
        return false;
    }
    return true;
}

// The head of an "on TEXT [+S] EVENT" line, from `pos` just past "on": the awaited text (a word or
// quoted, as event texts are) and the delay. `rest` gets the words from the delay on, counted from
// `offset` (a blank stands in for a delay not given), so that the event's words sit where a timed
// line's do.
bool ParseAwaitedLine(const char* line, size_t size, size_t pos, HostInputEvent& event, std::vector<Word>& rest,
                      size_t& offset, std::string& reason) {
    event.mTimeBase = HostInputEvent::eFromLine;
    if (!ReadText(line, size, pos, "the awaited text", event.mAwaitedText, reason))
        return false;
    // A console line never holds a line break, so such a text could never come.
    if (event.mAwaitedText.empty() || event.mAwaitedText.find('\n') != std::string::npos) {
        reason = "the awaited text is empty or holds a line break";
        return false;
    }
    event.mAwaitedText.shrink_to_fit(); // read a byte at a time, then kept all run
    // The words of the rest are counted from here, so the caller must also pass the parser the raw
    // line moved by the same offset.
    offset = pos;
    rest = Words(line + pos, line + size);
    // Words never yields an empty word, so its first character can be read. In "on ready +0.5 key
    // a down" the rest starts with "+0.5".
    if (rest.empty() || rest[0].mText[0] != '+') {
        // For "on ready key a down" this puts "key" at index 1, where Parse looks for the event's
        // name. The delay stays 0.
        rest.insert(rest.begin(), Word{std::string(), 0});
        return true;
    }
    if (ParseDelay(rest[0].mText, event.mTime))
        return true;
    reason = "bad delay " + Shown(rest[0].mText) + " (+ and seconds from 0)";
    return false;
}

// Console lines reach the one script that hears them (HearHostConsoleLine) on any thread; the lock
// keeps that script's place and what it heard in step with the main thread's walk.
std::mutex gHearingLock;
// Not owned. Read and written under gHearingLock; the script's destructor resets it if it still
// points there.
HostInputScript* gpHearingScript = nullptr;

} // namespace

HostInputScript::~HostInputScript() {
    {
        // Stops other threads from reaching the script before its events go. The scope ends first
        // because Clear takes the same lock, and a std::mutex must not be locked twice by one
        // thread.
        std::lock_guard<std::mutex> hold(gHearingLock);
        if (gpHearingScript == this)
            gpHearingScript = nullptr;
    }
    Clear();
}

void HostInputScript::Clear() {
    // Wipes the alert texts before the events are freed. The hearing side does not read mTexts, so
    // this needs no lock.
    for (HostInputEvent& event : mEvents)
        for (std::string& text : event.mTexts)
            WipeText(text);
    // From here on the fields are ones a console line on another thread may be reading.
    std::lock_guard<std::mutex> hold(gHearingLock);
    mEvents.clear();
    mName.clear();
    mNext = 0;
    mFramesSeen = 0;
    mNow = 0.0f;
    mLastApplied = 0.0f;
    mbLineHeard = false;
    mHeardAt = 0.0f;
}

bool HostInputScript::Parse(const char* text, size_t size, const char* name, String& error) {
    // Runs before anything can fail, so a refused script leaves no events, not even those of an
    // earlier one.
    Clear();
    std::vector<HostInputEvent> events;
    ParseState state;
    // Times and frames are kept apart, so timed and "@N" lines can be mixed and each kind must
    // only not go back against its own last value.
    float lastTime = 0.0f;
    long lastFrame = 0;
    int32_t number = 0;
    std::string reason;
    if (size > kMaxFileSize) {
        error = String(Escaped(std::string(name ? name : "") + ": the file is over 1 MiB").c_str());
        return false;
    }
    for (const char* line = text; text && reason.empty() && line < text + size;) {
        // Blank and comment lines count too, so the number in an error is the one an editor shows.
        ++number;
        const char* end = static_cast<const char*>(std::memchr(line, '\n', size_t(text + size - line)));
        // The last line need not end with a line break.
        if (!end)
            end = text + size;
        const size_t length = size_t(end - line);
        if (length > kMaxLineSize) {
            reason = "the line is over 4 KiB";
            break;
        }
        const std::vector<Word> words = Words(line, end);
        const LineInput input{words, line, length};
        // Moved on before the line is examined, so that skipping an empty one still makes
        // progress; `input` keeps pointing at the current line.
        line = end + 1;
        if (words.empty())
            continue;
        HostInputEvent event;
        event.mLine = number;
        std::vector<Word> rest;
        size_t offset = 0;
        // Such a line holds a text before its event, which may be quoted and contain blanks, so
        // its words are split again after that text.
        if (words[0].mText == "on") {
            if (!ParseAwaitedLine(input.mLine, length, words[0].mEnd, event, rest, offset, reason) ||
                !EventParser(LineInput{rest, input.mLine + offset, length - offset}, event, state).Parse(reason))
                break;
        } else if (!ParseTime(words[0].mText, event, lastTime, lastFrame, reason) ||
                   !EventParser(input, event, state).Parse(reason)) {
            break;
        }
        // Lines timed by "+S" or "on" change neither value, since their place on the clock is
        // unknown while reading.
        if (event.mFrame >= 0)
            lastFrame = event.mFrame;
        else if (event.mTimeBase == HostInputEvent::eFromStart)
            lastTime = event.mTime;
        events.push_back(std::move(event));
    }
    if (!reason.empty()) {
        for (HostInputEvent& event : events)
            for (std::string& kept : event.mTexts)
                WipeText(kept);
        char where[32];
        std::snprintf(where, sizeof(where), ":%d: ", int(number));
        // The name and the reason are escaped together, as both may hold arbitrary bytes. The
        // result reads like "input:12: bad time ...".
        error = String(Escaped(std::string(name ? name : "") + where + reason).c_str());
        return false;
    }
    // The events were built aside, so another thread hears against either no events or the
    // complete new list.
    std::lock_guard<std::mutex> hold(gHearingLock);
    mEvents.swap(events);
    mName = name ? name : "";
    return true;
}

bool HostInputScript::Load(const char* path, String& error) {
    FILE* file = std::fopen(path, "rb");
    std::string text;
    bool failed = !file;
    if (file) {
        // One byte past the limit is enough to refuse the file.
        char buffer[4096];
        size_t got = 0;
        // The bound is tested before each read, so the text can pass the limit by less than one
        // buffer. Parse then refuses it for its size.
        while (text.size() <= kMaxFileSize && (got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
            text.append(buffer, got);
        failed = std::ferror(file) != 0;
        std::fclose(file);
    }
    // Returns before Parse, so a file that cannot be read leaves the events already held in place,
    // unlike one with a bad line.
    if (failed) {
        error = String(Escaped(std::string(path ? path : "") + ": cannot be read").c_str());
        return false;
    }
    // Errors name the script "input" and not its path.
    return Parse(text.data(), text.size(), "input", error);
}

bool HostInputScript::IsDue(const HostInputEvent& event, float time, int32_t frame) const {
    switch (event.mTimeBase) {
    case HostInputEvent::eFromPrevious:
        // Counts from when the earlier event was really applied: if it was meant for 1.0 but the
        // walk came at 1.02, "+0.5" is due at 1.52.
        return time >= mLastApplied + event.mTime;
    case HostInputEvent::eFromLine:
        // Until a line is heard mHeardAt has no meaning, so the flag is tested first.
        return mbLineHeard && time >= mHeardAt + event.mTime;
    case HostInputEvent::eFromStart:
        break;
    }
    // mFrame is -1 for a timed line, so it also tells which of the two clocks to compare.
    return event.mFrame >= 0 ? event.mFrame <= frame : event.mTime <= time;
}

void HostInputScript::Walk(float time, int32_t frame, bool everything) {
    HostInputTarget& target = mpTarget ? *mpTarget : GetHostDefaultInputTarget();
    for (;;) {
        const HostInputEvent* event = nullptr;
        {
            // Not held while the event is delivered: what the game prints then is heard by the
            // next event.
            std::lock_guard<std::mutex> hold(gHearingLock);
            // Recorded even when nothing is due, because a line heard between two walks is stamped
            // with the latest walk's time.
            mNow = time;
            // Only the next event is looked at. A later one that is already due waits until the
            // events before it have been applied.
            if (mNext >= mEvents.size() || (!everything && !IsDue(mEvents[mNext], time, frame)))
                return;
            // The place moves on before delivery, so a line printed by this event is matched
            // against the one after it. That one, with no delay, can then be applied in this same
            // walk.
            event = &mEvents[mNext++];
            mLastApplied = time;
            // Each awaited line needs its own hearing; one heard for the event being taken must
            // not release the next.
            mbLineHeard = false;
        }
        // The event is still inside mEvents, so nothing that runs during delivery may clear or
        // parse this script. The lock has to be free by now, as hearing a line on this thread
        // would take it again.
        mPlayer.Deliver(*event, target);
    }
}

void HostInputScript::ApplyDue(float time, int32_t frame) { Walk(time, frame, false); }

// Skips the due test altogether, so events waiting for a console line are delivered as well, heard
// or not.
void HostInputScript::ApplyAll() { Walk(INFINITY, kMaxFrame, true); }

void HostInputScript::HearLocked(const char* text) {
    // The caller holds gHearingLock. A second matching line is ignored, so the delay runs from the
    // first one.
    if (mbLineHeard || mNext >= mEvents.size() || !text)
        return;
    const HostInputEvent& next = mEvents[mNext];
    // Matches any part of the line, with case. A line printed before this event became the next
    // one is not remembered and cannot release it.
    if (next.mTimeBase == HostInputEvent::eFromLine && std::strstr(text, next.mAwaitedText.c_str())) {
        mbLineHeard = true;
        mHeardAt = mNow;
    }
}

void HostInputScript::ReportUnheardLine() const {
    std::string event;
    std::string text;
    size_t after = 0;
    {
        std::lock_guard<std::mutex> hold(gHearingLock);
        // Reports only when the script is stuck on a line not heard; a finished script or one
        // waiting for a time says nothing.
        if (mNext >= mEvents.size() || mbLineHeard || mEvents[mNext].mTimeBase != HostInputEvent::eFromLine)
            return;
        event = Escaped(mName + ":" + std::to_string(mEvents[mNext].mLine));
        text = Escaped(mEvents[mNext].mAwaitedText);
        // The events that can no longer be reached: with 5 events and mNext at 2, two stand behind
        // the stuck one.
        after = mEvents.size() - mNext - 1;
    }
    const std::string behind = after == 0   ? std::string()
                               : after == 1 ? std::string(" (nor the event after it)")
                                            : " (nor the " + std::to_string(after) + " events after it)";
    // Printed outside the lock, which hearing the line takes.
    ConsoleReport(kConsoleLevelWarning, nullptr, "%s: never applied%s: no console line held \"%s\"", event.c_str(),
                  behind.c_str(), text.c_str());
}

void HostInputScript::HearConsoleLine(const char* text) {
    // Feeds this script directly, whether or not it is the one registered for console lines.
    std::lock_guard<std::mutex> hold(gHearingLock);
    HearLocked(text);
}

void SetHostInputHearingScript(HostInputScript* script) {
    std::lock_guard<std::mutex> hold(gHearingLock);
    // Replaces the script registered before; null ends the hearing.
    gpHearingScript = script;
}

void HearHostConsoleLine(const char* text) {
    std::lock_guard<std::mutex> hold(gHearingLock);
    // Calls HearLocked and not HearConsoleLine, which would lock the mutex a second time.
    if (gpHearingScript)
        gpHearingScript->HearLocked(text);
}

// The next advance's step, worked out as the frame clock will: milliseconds since its base, a pause
// above 5 s giving 0, capped at 0.2 s, then scaled.
float HostInputScript::NextFrameTotalTime() {
    const uint32_t elapsed = AbsoluteClock::GetMilliseconds() - FrameClock::GetBaseMilliseconds();
    float step = float(elapsed) / 1000.0f;
    // Tested before the cap, since a pause exceeds that too: 6000 ms gives 0, while 1500 ms gives
    // 0.2.
    if (step > FrameClock::kPauseStep)
        step = 0.0f;
    else if (step > FrameClock::kMaxStep)
        step = FrameClock::kMaxStep;
    step *= FrameClock::GetTimeScale();
    // A time scale of zero or below leaves the total time where it is, so the predicted time does
    // not run backwards.
    return step > 0.0f ? FrameClock::GetTotalTime() + step : FrameClock::GetTotalTime();
}

const char* HostPadButtonName(int32_t platformCode) {
    if (platformCode == kPadPauseCode)
        return "PAUSE";
    const int32_t index = platformCode - kPadFirstCode;
    // The reverse of ParsePad: 0x1583 gives "Y". Codes outside the table give null, so callers
    // must check.
    return index >= 0 && index < int32_t(std::size(kPadNames)) ? kPadNames[index] : nullptr;
}

const char* HostPadValueName(int32_t value) {
    return value >= 0 && value < kHostPadValueCount ? kPadValueNames[value] : nullptr;
}
