// The script's text form written back (WriteHostInputScript) and the grammar --help shows.
#include "platform/host/HostInputScript.h"

#include <cstdio>

namespace {

// These four tables are indexed straight by an event's mCode, so a name's position is its meaning:
// code 2 in the phase table writes "ended". Inserting or reordering a name changes what scripts
// say, and the masks and remainders used at the lookups (& 3, % 6) must keep matching the table
// sizes.
const char* const kTouchPhaseNames[] = {"began", "moved", "ended", "cancelled"};
const char* const kKeyboardNames[] = {"type", "paste", "backspace", "return", "done", "hide"};
const char* const kAppNames[] = {"resign", "background", "foreground", "active", "memory", "terminate"};
const char* const kBatteryNames[] = {"unknown", "unplugged", "charging", "full"};

// Nine significant digits are enough to bring any float back to the same value, while %g drops
// trailing zeros: 0.5 stays "0.5" and 0.1f becomes "0.100000001". The longest result, sign and
// exponent included, fits well inside 32 bytes.
std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", double(value));
    return text;
}

// A text as a quoted word the parser reads back to the same bytes.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    // Reading the bytes as unsigned keeps UTF-8 bytes from 0x80 up out of the control-character
    // branch, so they pass through unchanged. As signed chars they would be negative and compare
    // below 0x20.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            // A raw line break would split the event over two lines, so control bytes become four
            // characters, a newline being \x0a. Two digits are always written, which matches the
            // \xHH form of the grammar.
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\x%02x", unsigned(c));
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// The named key forms the second key form reads ("key down|up NAME"), for the codes the first form
// cannot write.
const char* SecondFormKeyName(int32_t code) {
    // A null result sends KeyEvent on to the hexadecimal form. Names the grammar knows but this
    // switch lacks, such as space, are therefore written by code.
    switch (code) {
    case 0x08:
        return "backspace";
    case 0x09:
        return "tab";
    case 0x0D:
        return "return";
    case 0x1B:
        return "escape";
    case 16:
        return "shift";
    case 17:
        return "ctrl";
    case 18:
        return "alt";
    default:
        return nullptr;
    }
}

// Tries three forms in order: the character itself, a name, then the hexadecimal code. 0x41 gives
// "key A down", 0x0D gives "key down return" and 0xF700 gives "key 0xF700 down"; note that the
// named form puts the state before the key.
std::string KeyEvent(const HostInputEvent& event) {
    const char* pressed = event.mbPressed ? "down" : "up";
    char line[64];
    // Both bounds are exclusive, leaving out the blank, which separates words, and 0x7F, which is
    // not printable. '#' starts a comment in the grammar, so it is written as 0x0023.
    if (event.mCode > 0x20 && event.mCode < 0x7F && event.mCode != '#')
        std::snprintf(line, sizeof(line), "key %c %s", char(event.mCode), pressed);
    else if (const char* name = SecondFormKeyName(event.mCode))
        std::snprintf(line, sizeof(line), "key %s %s", pressed, name);
    else
        std::snprintf(line, sizeof(line), "key 0x%04X %s", unsigned(event.mCode), pressed);
    return line;
}

// For these kinds mCode is the pad's number, not a button code as it is for ePad. mArg is a set of
// bits whose meaning depends on the kind: profile flags on connect, the values present otherwise.
std::string PadEvent(const HostInputEvent& event) {
    const std::string pad = std::to_string(event.mCode);
    switch (event.mKind) {
    case HostInputEvent::ePadConnect:
        // The two flags are tested separately, so a pad with both gives "pad connect 2 simple
        // extended". The parentheses around each choice are needed because + binds tighter than
        // ?:.
        return "pad connect " + pad + ((event.mArg & int32_t(kHostPadSimple)) ? " simple" : "") +
               ((event.mArg & int32_t(kHostPadExtended)) ? " extended" : "");
    case HostInputEvent::ePadDisconnect:
        return "pad disconnect " + pad;
    case HostInputEvent::ePadPause:
        return "pad " + pad + " pause";
    default: {
        std::string line = "pad " + pad;
        // Bit v of mArg says that mPadValues[v] is part of the event, so an mArg of 5 writes
        // values 0 and 2 only. A value that is present and zero is still written, which keeps it
        // distinct from one the event does not mention.
        for (int32_t v = 0; v < kHostPadValueCount; ++v)
            if (event.mArg & (1 << v))
                line += std::string(" ") + HostPadValueName(v) + "=" + Number(event.mPadValues[v]);
        return line;
    }
    }
}

// Gives the event's part of the line, without its time or line break. The fields are shared
// between kinds, so what mCode, mArg, mX and mbPressed mean has to be read from the case.
std::string Event(const HostInputEvent& event) {
    switch (event.mKind) {
    case HostInputEvent::eTouchDown:
        return "down " + Number(event.mX) + " " + Number(event.mY);
    case HostInputEvent::eTouchMove:
        return "move " + Number(event.mX) + " " + Number(event.mY);
    case HostInputEvent::eTouchUp:
        return "up";
    case HostInputEvent::eKey:
        return KeyEvent(event);
    case HostInputEvent::ePad: {
        const char* name = HostPadButtonName(event.mCode);
        return std::string("pad ") + (name ? name : "?") + (event.mbPressed ? " down" : " up");
    }
    case HostInputEvent::eTouches: {
        // The whole set goes on one line because it is one event: two touches give "touch began 1
        // 10 20 2 30 40", an id and a position for each.
        std::string line = std::string("touch ") + kTouchPhaseNames[event.mCode & 3];
        for (const HostScriptTouch& touch : event.mTouches)
            line += " " + std::to_string(touch.mId) + " " + Number(touch.mX) + " " + Number(touch.mY);
        return line;
    }
    case HostInputEvent::eGesture:
        if (event.mCode == eHostGestureRotate)
            return "gesture rotate";
        // mArg counts only for a swipe, where 2, 4 and 8 are left, up and down and whatever else
        // remains is written as right.
        return std::string("gesture ") +
               (event.mCode == eHostGestureTap ? "tap"
                : event.mArg == 2              ? "swipe left"
                : event.mArg == 4              ? "swipe up"
                : event.mArg == 8              ? "swipe down"
                                               : "swipe right") +
               " " + Number(event.mX) + " " + Number(event.mY);
    case HostInputEvent::eKeyboard: {
        std::string line = std::string("kbd ") + kKeyboardNames[event.mCode % 6];
        if (event.mCode == eHostKeyboardType || event.mCode == eHostKeyboardPaste)
            line += " " + Quoted(event.mText);
        return line;
    }
    case HostInputEvent::eAlert: {
        std::string line = event.mbPressed ? "alert ok" : "alert cancel";
        for (const std::string& text : event.mTexts)
            line += " " + Quoted(text);
        return line;
    }
    case HostInputEvent::ePadConnect:
    case HostInputEvent::ePadDisconnect:
    case HostInputEvent::ePadValues:
    case HostInputEvent::ePadPause:
        return PadEvent(event);
    case HostInputEvent::eApp:
        return std::string("app ") + kAppNames[event.mCode % 6];
    case HostInputEvent::eBattery:
        // The level travels in mX, so the grammar's -1 comes out as "-1".
        return "battery " + Number(event.mX) + " " + kBatteryNames[event.mCode & 3];
    case HostInputEvent::eUrl:
        return "url " + Quoted(event.mText);
    case HostInputEvent::eScreen:
        if (!event.mbPressed)
            return "screen disconnect";
        // A width of zero or less stands for a connection without a size; otherwise mCode and mArg
        // give a form like "1024x768".
        return event.mCode > 0 ? "screen connect " + std::to_string(event.mCode) + "x" + std::to_string(event.mArg)
                               : "screen connect";
    case HostInputEvent::eOrientation:
        return "orientation " + std::to_string(event.mCode);
    case HostInputEvent::eToken: {
        if (!event.mbPressed)
            return "token fail";
        std::string line = "token ";
        // The token is held as raw bytes and written as two hex digits each. The unsigned type
        // matters: a sign-extended 0xA0 would print as ffffffa0 and be cut to "ff" by the
        // three-byte buffer.
        for (unsigned char c : event.mText) {
            char two[3];
            std::snprintf(two, sizeof(two), "%02x", unsigned(c));
            line += two;
        }
        return line;
    }
    }
    return "";
}

} // namespace

std::string WriteHostInputScript(const std::vector<HostInputEvent>& events) {
    std::string text;
    for (const HostInputEvent& event : events) {
        // mTime is an offset for the first two bases and a clock time for the last, where a frame
        // number of 0 or more takes its place. The offset after an "on" text is written even when
        // zero, as in on "ready" +0.
        if (event.mTimeBase == HostInputEvent::eFromLine)
            text += "on " + Quoted(event.mAwaitedText) + " +" + Number(event.mTime);
        else if (event.mTimeBase == HostInputEvent::eFromPrevious)
            text += "+" + Number(event.mTime);
        else
            text += event.mFrame >= 0 ? "@" + std::to_string(event.mFrame) : Number(event.mTime);
        text += " " + Event(event) + "\n";
    }
    return text;
}

// One string literal joined from the pieces, so the pointer stays valid for the whole run and is
// not to be freed. The limits are typed out by hand, so a change to kMaxFileSize, kMaxLineSize,
// kMaxTextSize, kMaxTouches or kMaxPosition must be repeated here.
const char* GetHostInputScriptHelp() {
    return "  Input files: one event a line, '#' starts a comment. A line starts with its time:\n"
           "    S                               seconds of the frame clock (before the first frame\n"
           "                                    reaching them)\n"
           "    @N                              before display-link frame N, from 0\n"
           "    +S                              S seconds after the line before it applied\n"
           "    on TEXT [+S]                    S seconds (default 0) after the frame that printed a\n"
           "                                    console line holding TEXT (script output or an engine\n"
           "                                    line of any level), printed once the line before it\n"
           "                                    applied: keyed to the game's progress, at any frame rate\n"
           "  S and N never go back; events apply in file order, each waiting for its own time.\n"
           "  Example: on \"demo: waiting for a click\" +0.5 down 512 384, then +0.1 up.\n"
           "    down X Y | move X Y | up        the one finger, view pixels\n"
           "    key C down|up                   C a printable character, its 0x code, or 0xF700-0xF7FF\n"
           "    key down|up KEY                 KEY as C, or space return enter escape tab backspace\n"
           "                                    shift ctrl alt up down left right f1-f12 insert delete\n"
           "                                    home end pageup pagedown printscreen scrolllock pause\n"
           "    pad NAME down|up                NAME: A B X Y LS LT RS RT LEFT RIGHT UP DOWN PAUSE\n"
           "    touch began|moved|ended|cancelled ID X Y [ID X Y ...]\n"
           "                                    one set of touches in points; an ID not down is a new\n"
           "                                    touch the game ignores\n"
           "    gesture swipe left|right|up|down X Y | gesture tap X Y | gesture rotate\n"
           "    kbd type TEXT | kbd paste TEXT | kbd backspace|return|done|hide\n"
           "    alert ok [TEXT [TEXT]] | alert cancel   (a value, or a name and a password)\n"
           "    pad connect P simple|extended... | pad disconnect P | pad P pause\n"
           "    pad P NAME=V ...                P 1-4; NAME a b x y ls rs lt rt dx dy lx ly rx ry;\n"
           "                                    V clamped to -1..1\n"
           "    app resign|background|foreground|active|memory|terminate\n"
           "    battery LEVEL [unknown|unplugged|charging|full]   LEVEL 0..1, or -1\n"
           "    url TEXT | screen connect [WxH] | screen disconnect | orientation 0-6 | token HEX|fail\n"
           "  TEXT is a word or \"quoted\" (\\\" \\\\ \\n \\t \\xHH), at most 1 KiB of UTF-8. Limits: 1 MiB a\n"
           "  file, 4 KiB a line, frames below 2^31, positions within +-1e6, 32 touches down.\n";
}
