/*
 * Turns input codes and platform codes into display names, and keyboard numbers into input codes.
 * Names of consecutive codes sit in arrays indexed by the offset from the first code; the
 * remaining input names are found by binary search in one sorted table. The display name joins
 * both kinds, taking the platform codes from PlatformInputMapper. The two keyboard conversions use
 * no name table and answer 0 for what they cannot map. Nothing here keeps state between calls.
 */
#include "engine/InputCodes.h"

#include "engine/PlatformInputMapper.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr const char* kUnknownName = " - UNKNOWN - ";

// One row of kNamedCodes. Rows must stay in ascending mCode, because InputCodeName searches them
// by halving and could miss a row that is out of place.
struct CodeName {
    int32_t mCode;
    const char* mpName;
};

// Every named code that is not part of a numbered run (digits, letters, pads, F-keys, buttons), in
// code order.
constexpr CodeName kNamedCodes[] = {
    {0, "None"},
    {8, "Backspace"},
    {9, "Tab"},
    {12, "Clear"},
    {13, "Return"},
    {16, "Shift"},
    {17, "Control"},
    {18, "Alt"},
    {19, "Pause"},
    {20, "Caps Lock"},
    {27, "Escape"},
    {32, "Space Bar"},
    {33, "Page Up"},
    {34, "Page Down"},
    {35, "End"},
    {36, "Home"},
    {37, "Left"},
    {38, "Up"},
    {39, "Right"},
    {40, "Down"},
    {42, "Print Screen"},
    {44, "Snapshot"},
    {45, "Insert"},
    {46, "Delete"},
    {47, "Delp"},
    {91, "Left Windows"},
    {92, "Right Windows"},
    {93, "Application"},
    {106, "NumberPad *"},
    {107, "NumberPad +"},
    {109, "NumberPad -"},
    {110, "NumberPad ."},
    {111, "NumberPad /"},
    {144, "Num Lock"},
    {145, "Scroll Lock"},
    {160, "Left Shift"},
    {161, "Right Shift"},
    {162, "Left Control"},
    {163, "Right Control"},
    {164, "Left Menu"},
    {165, "Right Menu"},
    {186, "Colon"},
    {187, "Equals"},
    {188, "Comma"},
    {189, "Minus"},
    {190, "Period"},
    {191, "Slash"},
    {192, "Tilde"},
    {219, "Left Bracket"},
    {220, "Backslash"},
    {221, "Right Bracket"},
    {222, "Quote"},
    {256, "Enter"},
    {524, "D-Pad Up"},
    {525, "D-Pad Down"},
    {526, "D-Pad Right"},
    {527, "D-Pad Left"},
    {768, "Mouse Left Button"},
    {769, "Mouse Right Button"},
    {770, "Mouse Middle Button"},
    {771, "Mouse X Button"},
    {772, "Mouse Double Left Button"},
    {784, "Mouse Move"},
    {800, "Mouse Rollover"},
    {801, "Mouse Wheel Up"},
    {802, "Mouse Wheel Down"},
    {1024, "Left stick move"},
    {1025, "Right stick move"},
    {1026, "Trigger move"},
    {1280, "Gesture 2-Touch Single Tap"},
    {1281, "Gesture 2-Touch Double Tap"},
    {1296, "Gesture 1-Touch Swipe Left"},
    {1297, "Gesture 1-Touch Swipe Up"},
    {1298, "Gesture 1-Touch Swipe Right"},
    {1299, "Gesture 1-Touch Swipe Down"},
    {1300, "Gesture 2-Touches Swipe Left"},
    {1301, "Gesture 2-Touches Swipe Up"},
    {1302, "Gesture 2-Touches Swipe Right"},
    {1303, "Gesture 2-Touches Swipe Down"},
    {1304, "2-Touches Down"},
    {1305, " 3-Touches Down"}, // the leading space is the name's own
};

// In this and the following arrays the position is the meaning: InRun uses the offset from the
// run's first code as the index, so entries must not be reordered or skipped. Code 53 is 53 - 48 =
// 5, the name "5".
constexpr const char* kDigitNames[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
constexpr const char* kLetterNames[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                        "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
constexpr const char* kPadNames[] = {"NumberPad 0", "NumberPad 1", "NumberPad 2", "NumberPad 3", "NumberPad 4",
                                     "NumberPad 5", "NumberPad 6", "NumberPad 7", "NumberPad 8", "NumberPad 9"};
constexpr const char* kFunctionNames[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
constexpr const char* kButtonNames[] = {"Button 0", "Button 1", "Button 2", "Button 3", "Button 4",  "Button 5",
                                        "Button 6", "Button 7", "Button 8", "Button 9", "Button 10", "Button 11"};

// The four platform arrays are indexed from their family base in the same way: 0x1108 is the Xbox
// base plus 8, "Xbox Start".
constexpr const char* kXboxNames[] = {"Xbox A",
                                      "Xbox B",
                                      "Xbox X",
                                      "Xbox Y",
                                      "Xbox L",
                                      "Xbox R",
                                      "Xbox Left Trigger",
                                      "Xbox Right Trigger",
                                      "Xbox Start",
                                      "Xbox Back",
                                      "Xbox Left Stick",
                                      "Xbox Right Stick",
                                      "Xbox Left",
                                      "Xbox Right",
                                      "Xbox Up",
                                      "Xbox Down"};
constexpr const char* kWiiNames[] = {"Wii A",    "Wii B",     "Wii 1",  "Wii 2",    "Wii +", "Wii -", "Wii Home",
                                     "Wii Left", "Wii Right", "Wii Up", "Wii Down", "Wii C", "Wii Z"};
constexpr const char* kPS3Names[] = {"PS3 Square", "PS3 Triangle", "PS3 Circle", "PS3 Cross", "PS3 L1",    "PS3 L2",
                                     "PS3 L3",     "PS3 R1",       "PS3 R2",     "PS3 R3",    "PS3 Start", "PS3 Select",
                                     "PS3 Left",   "PS3 Right",    "PS3 Up",     "PS3 Down"};
constexpr const char* kGamepadNames[] = {
    "Apple Gamepad A", "Apple Gamepad B",    "Apple Gamepad X",     "Apple Gamepad Y",  "Apple Gamepad L",
    "Apple Gamepad R", "Apple Gamepad Left", "Apple Gamepad Right", "Apple Gamepad Up", "Apple Gamepad Down"};

// The name at code - first in the run, or null when the code is outside it.
template <size_t N>
const char* InRun(int32_t code, int32_t first, const char* const (&names)[N]) {
    // The lower bound is tested first, so the offset is never negative when it is used as an
    // index. For the number pad (first 96, ten names) 105 gives index 9, while 106 gives null and
    // is left to the named table.
    return code >= first && code - first < int32_t(N) ? names[code - first] : nullptr;
}

// Virtual keys 1..223 that name an input code of their own number (the rest give 0, but for the
// mouse buttons and 223).
bool IsOwnVirtualKey(int32_t key) {
    // Both ends belong to the range, so a single key is written as {27, 27}.
    struct Range {
        int32_t mFirst, mLast;
    };
    // The gaps are deliberate in effect: keys such as 10, 11, 41 and 43 fall between ranges and
    // are refused. Keys 1, 2, 4 and 223 are left out because VirtualKeyToInputCode gives them
    // codes other than their own number.
    constexpr Range kRanges[] = {{8, 9},   {12, 13},  {16, 20},   {27, 27},   {32, 40},   {42, 42},   {44, 57},
                                 {65, 93}, {96, 105}, {112, 123}, {144, 145}, {160, 183}, {186, 192}, {219, 222}};
    for (const Range& range : kRanges) {
        if (key >= range.mFirst && key <= range.mLast)
            return true;
    }
    return false;
}

} // namespace

const char* InputCodeName(int32_t code) {
    // The five runs do not overlap (48-57, 65-90, 96-105, 112-123, 512-523), so at most one of
    // these calls yields a name and their order does not matter. A longer button array would run
    // into the D-pad codes, which start at 524.
    for (const char* name : {InRun(code, 48, kDigitNames), InRun(code, 65, kLetterNames), InRun(code, 96, kPadNames),
                             InRun(code, 112, kFunctionNames), InRun(code, 512, kButtonNames)}) {
        if (name)
            return name;
    }
    const CodeName* end = std::end(kNamedCodes);
    const CodeName* found =
        std::lower_bound(std::begin(kNamedCodes), end, code, [](const CodeName& a, int32_t b) { return a.mCode < b; });
    // The search gives the first row not below the code, which need not be a match: code 10 lands
    // on the row for 12, hence the equality test. A code above 1305 gives the end, which must not
    // be read.
    return found != end && found->mCode == code ? found->mpName : kUnknownName;
}

const char* PlatformInputCodeName(int32_t platformCode) {
    // The family bases are at least 0x100 apart and the longest array has 16 names, so a code fits
    // one family at most. 0x1203 is index 3 of the Wii array, "Wii 2".
    for (const char* name :
         {InRun(platformCode, kPlatformXboxBase, kXboxNames), InRun(platformCode, kPlatformWiiBase, kWiiNames),
          InRun(platformCode, kPlatformPS3Base, kPS3Names), InRun(platformCode, kPlatformGamepadBase, kGamepadNames)}) {
        if (name)
            return name;
    }
    return platformCode == kPlatformIPhoneDoubleTap ? "IPhone Double Tap" : kUnknownName;
}

String InputCodeDisplayName(int32_t code) {
    String name(InputCodeName(code));
    const std::vector<int32_t> platformCodes = PlatformInputMapper::GetPlatformCodes(code);
    if (platformCodes.empty())
        return name;
    // A code mapped to 0x1100 and 0x1303 would get its own name followed by " (Xbox A, PS3
    // Cross)"; the separator is written before each name but the first.
    name += " (";
    for (size_t i = 0; i < platformCodes.size(); ++i) {
        if (i > 0)
            name += ", ";
        name += PlatformInputCodeName(platformCodes[i]);
    }
    name += ")";
    return name;
}

int32_t VirtualKeyToInputCode(int32_t virtualKey) {
    switch (virtualKey) {
    case 1:
        return kInputCodeMouseLeftButton;
    case 2:
        return kInputCodeMouseRightButton;
    case 4:
        return kInputCodeMouseMiddleButton;
    case 223:
        // Key 223 shares input code 192, "Tilde", with key 192.
        return 192;
    default:
        return IsOwnVirtualKey(virtualKey) ? virtualKey : 0;
    }
}

int32_t PlatformKeyToInputCode(int32_t character) {
    // Twelve consecutive characters stand for F1 to F12, so the offset carries over: 0xF706
    // becomes 112 + 2 = 114, "F3".
    if (character >= 0xF704 && character <= 0xF70F)
        return 112 + (character - 0xF704);
    // The arrows run Up, Down, Left, Right here but Left, Up, Right, Down in the input codes, so
    // they are matched one by one instead of by offset.
    switch (character) {
    case 0xF700:
        return 38; // Up
    case 0xF701:
        return 40; // Down
    case 0xF702:
        return 37; // Left
    case 0xF703:
        return 39; // Right
    case 0xF727:
        return 45; // Insert
    case 0xF728:
        return 46; // Delete
    case 0xF729:
        return 36; // Home
    case 0xF72B:
        return 35; // End
    case 0xF72C:
        return 33; // Page Up
    case 0xF72D:
        return 34; // Page Down
    case 0xF72E:
        return 42; // Print Screen
    case 0xF72F:
        return 145; // Scroll Lock
    case 0xF730:
        return 19; // Pause
    default:
        break;
    }
    // Lower-case letters must be folded before the final return, since their own values are the
    // codes of other keys: 'q' is 113, which would read as "F2", and becomes 81, "Q".
    if (character >= 'a' && character <= 'z')
        return character - ('a' - 'A');
    // Private-use characters that matched nothing above are far beyond 255 and end as 0 here, as
    // do negative values.
    return character >= 0 && character < 256 ? character : 0;
}
