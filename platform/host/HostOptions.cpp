/*
 * Turns the command line into a filled HostOptions. ParseHostOptions walks the arguments and hands
 * each to ParseOne, which looks the name up in three tables: switches, options with a checked
 * value, and folders. The first bad option ends the walk, and what earlier options stored or
 * created stays. Defaults that depend on other fields are filled in only once the walk is over, so
 * the order of the options on the command line does not affect them.
 */
#include "platform/host/HostOptions.h"

#include "platform/host/HostDevice.h"
#include "platform/host/HostFrameSink.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// With "/home/u" as the working directory, "saves" becomes "/home/u/saves". The text is only
// joined: the path need not exist, and ".." or links stay as they are. When the working directory
// cannot be had, the path comes back as given.
String Absolute(const char* path) {
    if (path[0] == '/')
        return String(path);
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof(cwd)))
        return String(path);
    return String(cwd) + "/" + path;
}

// The console levels a player may ask for: errors (0) up to information (3).
constexpr int32_t kMaxLogLevel = 3;

// A whole decimal number in [0, max]; anything else leaves `count` alone.
bool ParseCount(const char* text, long max, int32_t& count) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // No digits at all leaves end at text, and trailing characters leave *end non-zero, so "" and
    // "12a" both fail.
    if (errno != 0 || end == text || *end != '\0' || value < 0 || value > max)
        return false;
    // The cast loses nothing as long as callers keep max within INT32_MAX, as they all do here.
    count = int32_t(value);
    return true;
}

// The largest side --size takes.
constexpr long kMaxViewSide = 8192;

// "WxH", both whole numbers in [1, kMaxViewSide]; anything else leaves the sizes alone.
bool ParseSize(const char* text, int32_t& width, int32_t& height) {
    // The first 'x' splits the text: "800x600" gives "800" and "600". In "8x6x4" the second part
    // is "6x4", which ParseCount refuses at its own 'x'.
    const char* cross = std::strchr(text, 'x');
    if (!cross)
        return false;
    const std::string first(text, size_t(cross - text));
    // Parsed into locals first, so a good width followed by a bad height changes neither output.
    int32_t w = 0;
    int32_t h = 0;
    // ParseCount accepts 0, so the lower limit of 1 has to be checked here.
    if (!ParseCount(first.c_str(), kMaxViewSide, w) || !ParseCount(cross + 1, kMaxViewSide, h) || w == 0 || h == 0)
        return false;
    width = w;
    height = h;
    return true;
}

// Options that take a value: the folder options, --frames, --log-level, --input, --size, --png-dir
// --open-url, --cloud-url and --cloud-ca.
bool TakeValue(int argc, char** argv, int& i, FILE* errors, const char*& value) {
    // An empty value counts as missing, so the handlers behind this get at least one character.
    if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        std::fprintf(errors, "qvgame: option %s needs a value\n", argv[i]);
        return false;
    }
    // Moves the index of ParseHostOptions' own loop, so the value is not read as an option next.
    // For "--frames 10" at 1 and 2, i leaves here as 2 and the loop goes on at 3.
    value = argv[++i];
    return true;
}

// The options that take no value.
struct SwitchOption {
    const char* mpName;
    // A pointer to member lets one loop in ParseOne set whichever field the entry names; a new
    // switch needs only a table line.
    bool HostOptions::*mpField;
};
const SwitchOption kSwitches[] = {
    {"--virtual-time", &HostOptions::mbVirtualTime},
    {"--es1", &HostOptions::mbForceES1},
    {"--trace-input", &HostOptions::mbTraceInput},
    {"--window", &HostOptions::mbWindow},
    {"--help", &HostOptions::mbHelp},
    {"-h", &HostOptions::mbHelp},
};

// The folder options: the value, made absolute.
struct FolderOption {
    const char* mpName;
    String HostOptions::*mpField;
};
const FolderOption kFolders[] = {
    {"--pack", &HostOptions::mPackPath},
    {"--project", &HostOptions::mProjectPath},
    {"--user", &HostOptions::mUserPath},
    {"--cache", &HostOptions::mCachePath},
};

// The options whose value is checked: false, after one line on `errors`, for a bad value.
bool TakeFrames(const char* value, HostOptions& options, FILE* errors) {
    // 0 is accepted and stored as 0, which differs from the field's default of -1 for no limit.
    // Negative numbers are refused, so -1 cannot be given on the command line.
    if (ParseCount(value, INT32_MAX, options.mFrameLimit))
        return true;
    std::fprintf(errors, "qvgame: --frames wants a count of frames, not \"%s\"\n", value);
    return false;
}

bool TakeLogLevel(const char* value, HostOptions& options, FILE* errors) {
    if (ParseCount(value, kMaxLogLevel, options.mLogLevel))
        return true;
    std::fprintf(errors, "qvgame: --log-level wants a level from 0 to %d, not \"%s\"\n", int(kMaxLogLevel), value);
    return false;
}

bool TakeInput(const char* value, HostOptions& options, FILE* errors) {
    String error;
    // The script is loaded into the options while parsing, so a bad script is reported as a bad
    // option. The path is recorded only after the load succeeds.
    if (options.mInput.Load(value, error)) {
        options.mInputPath = Absolute(value);
        return true;
    }
    std::fprintf(errors, "qvgame: %s\n", error.c_str());
    return false;
}

bool TakeSize(const char* value, HostOptions& options, FILE* errors) {
    if (ParseSize(value, options.mWidth, options.mHeight))
        return true;
    std::fprintf(errors, "qvgame: --size wants WIDTHxHEIGHT from 1 to %ld, not \"%s\"\n", kMaxViewSide, value);
    return false;
}

bool TakeOpenURL(const char* value, HostOptions& options, FILE*) {
    options.mOpenURL = String(value);
    return true;
}

// The file is made here, so an unwritable path is a bad option rather than a failed start.
bool TakeWav(const char* value, HostOptions& options, FILE* errors) {
    const String path = Absolute(value);
    // Opening with "wb" empties an existing file at once, before the later options are looked at.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(errors, "qvgame: --wav \"%s\": %s\n", value, std::strerror(errno));
        return false;
    }
    std::fclose(file);
    options.mWavPath = path;
    return true;
}

// Made here as --wav's file is; it needs --png-dir (checked once all options are read).
bool TakePngFrames(const char* value, HostOptions& options, FILE* errors) {
    const String path = Absolute(value);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(errors, "qvgame: --png-frames \"%s\": %s\n", value, std::strerror(errno));
        return false;
    }
    std::fclose(file);
    options.mPngFramesPath = path;
    return true;
}

bool TakeCloudUrl(const char* value, HostOptions& options, FILE*) {
    options.mCloudUrl = String(value);
    return true;
}

bool TakeCloudCa(const char* value, HostOptions& options, FILE* errors) {
    const String path = Absolute(value);
    // Only shows that the file can be opened for reading; its content is not examined here.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        std::fprintf(errors, "qvgame: --cloud-ca \"%s\": %s\n", value, std::strerror(errno));
        return false;
    }
    std::fclose(file);
    options.mCloudCaFile = path;
    return true;
}

bool TakeAudio(const char* value, HostOptions& options, FILE* errors) {
    for (const char* mode : {"auto", "sdl", "null"}) {
        if (!std::strcmp(value, mode)) {
            // Keeps the pointer to the matched literal, not to the argument: mAudioMode is a plain
            // pointer, and a literal lives as long as the program.
            options.mAudioMode = mode;
            return true;
        }
    }
    std::fprintf(errors, "qvgame: --audio wants auto, sdl or null, not \"%s\"\n", value);
    return false;
}

bool TakePngDir(const char* value, HostOptions& options, FILE* errors) {
    String reason;
    const String folder = Absolute(value);
    // The folder is prepared during parsing, and mPngDir is set only when that succeeds, so a
    // non-empty mPngDir means a folder that passed this step.
    if (!PrepareHostCaptureFolder(folder, reason)) {
        std::fprintf(errors, "qvgame: --png-dir \"%s\": %s\n", value, reason.c_str());
        return false;
    }
    options.mPngDir = folder;
    return true;
}

// All handlers share one signature so that they fit the table. Those that cannot fail leave the
// errors parameter unnamed and return true.
struct ValueOption {
    const char* mpName;
    bool (*mpTake)(const char* value, HostOptions& options, FILE* errors);
};
const ValueOption kValueOptions[] = {
    {"--frames", &TakeFrames},    {"--log-level", &TakeLogLevel},   {"--input", &TakeInput},
    {"--size", &TakeSize},        {"--open-url", &TakeOpenURL},     {"--wav", &TakeWav},
    {"--audio", &TakeAudio},      {"--png-dir", &TakePngDir},       {"--cloud-url", &TakeCloudUrl},
    {"--cloud-ca", &TakeCloudCa}, {"--png-frames", &TakePngFrames},
};

// Handles the option at argv[i] and, through TakeValue, moves i past its value. Names must match
// exactly, so "--frames=10" is an unknown option. No name stands in two tables, so the order of
// the three searches does not change the result.
bool ParseOne(int argc, char** argv, int& i, HostOptions& options, FILE* errors) {
    const char* option = argv[i];
    const char* value = nullptr;
    for (const SwitchOption& entry : kSwitches) {
        if (!std::strcmp(option, entry.mpName)) {
            options.*entry.mpField = true;
            return true;
        }
    }
    for (const ValueOption& entry : kValueOptions) {
        // The && keeps the handler from running with a null value when TakeValue has failed and
        // already written its line.
        if (!std::strcmp(option, entry.mpName))
            return TakeValue(argc, argv, i, errors, value) && entry.mpTake(value, options, errors);
    }
    for (const FolderOption& entry : kFolders) {
        if (!std::strcmp(option, entry.mpName)) {
            if (!TakeValue(argc, argv, i, errors, value))
                return false;
            options.*entry.mpField = Absolute(value);
            return true;
        }
    }
    std::fprintf(errors, "qvgame: unknown option \"%s\" (see --help)\n", option);
    return false;
}

} // namespace

// Fields are overwritten as options come, so a repeated folder option keeps its last value. Only
// eHostOptionsRun means the default paths were filled in; the other results return before that.
HostOptionsResult ParseHostOptions(int argc, char** argv, const char* defaultPack, HostOptions& options, FILE* errors) {
    for (int i = 1; i < argc; ++i) {
        if (!ParseOne(argc, argv, i, options, errors))
            return eHostOptionsBad;
    }
    // Help is answered only after every argument has parsed, so "--help" together with an unknown
    // option gives eHostOptionsBad.
    if (options.mbHelp)
        return eHostOptionsHelp;
    // Checked after the loop so that the two options may come in either order.
    if (!options.mPngFramesPath.empty() && options.mPngDir.empty()) {
        std::fprintf(errors, "qvgame: --png-frames needs --png-dir\n");
        return eHostOptionsBad;
    }
    // The default pack is stored as given, without passing through Absolute; a null one leaves the
    // path empty.
    if (options.mPackPath.empty())
        options.mPackPath = String(defaultPack ? defaultPack : "");
    // Must follow the pack default: with neither option given, the project then takes the default
    // pack, and "--pack /g" alone makes both "/g".
    if (options.mProjectPath.empty())
        options.mProjectPath = options.mPackPath;
    if (options.mUserPath.empty())
        options.mUserPath = HostDefaultUserPath();
    if (options.mCachePath.empty())
        options.mCachePath = HostDefaultCachePath();
    return eHostOptionsRun;
}

// The text is a printf format without arguments, so a percent sign added to it must be doubled.
void PrintHostUsage(FILE* out) {
    std::fprintf(out, "usage: qvgame [options]\n"
                      "Plays the game of a pack folder (by default the demo), headless unless --window.\n"
                      "\n"
                      "  --pack DIR       the game data folder; its \"default/\" is the home folder when present\n"
                      "  --project DIR    the project folder (default: the pack folder)\n"
                      "  --user DIR       the player's folder for preferences and saves\n"
                      "                   (default: $XDG_DATA_HOME/qvgame/, else ~/.local/share/qvgame/)\n"
                      "  --cache DIR      the cache folder (default: $XDG_CACHE_HOME/qvgame/)\n"
                      "  --frames N       end normally after N frames\n"
                      "  --virtual-time   frames 1/60 s apart on a clock of their own, without waiting\n"
                      "  --log-level N    show console lines of level N and below: 0 errors (the default),\n"
                      "                   1 warnings, 2 notices, 3 information; script output always shows\n"
                      "  --input FILE     play scripted input (touches, gestures, keys, the on-screen keyboard,\n"
                      "                   alerts, pads and system events; the grammar is below)\n"
                      "  --trace-input    print each input event the game accepts as\n"
                      "                   \"input f=N code=C type=T ctrl=I x=X y=Y agent=NAME|-\"\n"
                      "  --window         show the frames in a window (SDL2): the left mouse button is a finger,\n"
                      "                   keys and game controllers play, closing the window ends the game\n"
                      "  --size WxH       the screen size in points (default 1024x768)\n"
                      "  --png-dir DIR    write each presented frame as DIR/frame_NNNNNN.png (RGB, NNNNNN the\n"
                      "                   present count), an external screen's as DIR/screen1_NNNNNN.png; the\n"
                      "                   folder is made when missing\n"
                      "  --png-frames FILE\n"
                      "                   with --png-dir: a line \"frame_NNNNNN.png F\" in FILE per capture of the\n"
                      "                   main screen, F the frame it shows (the number GetFrameNumber gives)\n"
                      "  --open-url URL   the system asks the game to open URL at launch (before it becomes\n"
                      "                   active); a URL the game opens is printed as \"open-url: URL\"\n"
                      "  --audio MODE     the sound output: auto (an SDL2 audio device when one opens, else none;\n"
                      "                   none under --virtual-time), sdl or null; the choice is printed as\n"
                      "                   \"qvgame: sound output: ...\"\n"
                      "  --wav FILE       record the sound output into FILE (16-bit stereo 48 kHz WAV) instead\n"
                      "  --cloud-url URL  the cloud file service the game keeps its cloud saves in step with\n"
                      "                   (the preference \"Cloud Service URL\"): https, or http to 127.0.0.1,\n"
                      "                   ::1 or localhost; without it no refresh asks anyone\n"
                      "  --cloud-ca FILE  the only CA (PEM) TLS trusts for HTTPS (the preference \"Cloud CA File\");\n"
                      "                   without it the system's store\n"
                      "  --es1            draw on an OpenGL ES-CM 1.1 context (fixed-function effects) instead\n"
                      "                   of OpenGL ES 2.0\n"
                      "  --help           this text\n"
                      "\n"
                      "Exit status: 0 when the game ends (EngineQuit, --frames, SIGINT or SIGTERM), 1 when there is\n"
                      "no OpenGL ES context or the engine does not start (also after a reset), 2 for a bad option or "
                      "input file or an\n"
                      "unusable --png-dir.\n"
                      "\n");
    // Written with fputs, so a percent sign in the script help is printed as it stands.
    std::fputs(GetHostInputScriptHelp(), out);
}
