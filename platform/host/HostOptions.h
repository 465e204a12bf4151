#pragma once
#include "core/String.h"
#include "platform/host/HostInputScript.h"

#include <cstdint>
#include <cstdio>

// qvgame's command line. Paths are made absolute (the engine changes the working directory).
struct HostOptions {
    String mPackPath;           // --pack DIR (default: the demo pack)
    String mProjectPath;        // --project DIR (default: the pack)
    String mUserPath;           // --user DIR (default: $XDG_DATA_HOME/qvgame/)
    String mCachePath;          // --cache DIR (default: $XDG_CACHE_HOME/qvgame/)
    int32_t mFrameLimit = -1;   // --frames N: stop after N frames (-1: no limit)
    bool mbVirtualTime = false; // --virtual-time: frames 1/60 s apart on a clock of their own
    bool mbForceES1 = false;    // --es1: an OpenGL ES-CM 1.1 context (fixed-function effects)
    int32_t mLogLevel = 0;      // --log-level N: console lines of level <= N show (0: errors only)
    String mInputPath;          // --input FILE: scripted input, read and checked while parsing
    String mPngDir;             // --png-dir DIR: each presented frame as DIR/frame_NNNNNN.png (made, checked)
    String mPngFramesPath;      // --png-frames FILE: each capture's name and frame number (absolute)
    int32_t mWidth = 1024;      // --size WxH: the host screen in points
    int32_t mHeight = 768;
    String mOpenURL;                 // --open-url URL: delivered as at launch (opened, then active)
    bool mbTraceInput = false;       // --trace-input: each accepted input event as one line on stdout
    bool mbWindow = false;           // --window: an SDL2 window shows the frames and takes live input
    String mWavPath;                 // --wav FILE: the sound output goes to a WAV file (absolute)
    const char* mAudioMode = "auto"; // --audio auto|sdl|null
    String mCloudUrl;                // --cloud-url URL: the cloud file service (over "Cloud Service URL")
    String mCloudCaFile;             // --cloud-ca FILE: the CA TLS trusts (over "Cloud CA File"; absolute)
    HostInputScript mInput;
    bool mbHelp = false;
};

enum HostOptionsResult : int32_t {
    eHostOptionsRun,
    eHostOptionsHelp,
    eHostOptionsBad,
};

// Parses argv (argv[0] is the program). A bad option or value writes one line to `errors` and
// answers eHostOptionsBad.
HostOptionsResult ParseHostOptions(int argc, char** argv, const char* defaultPack, HostOptions& options, FILE* errors);
void PrintHostUsage(FILE* out);
