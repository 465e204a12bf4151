#pragma once
// The headless engine the playing commands (chore-play, dlg-run) run on: over a pack folder (its
// "default/" is the home folder when present, with its archives), with a user folder of its own
// under /tmp (removed at the end), on a virtual clock the frames move by hand, without its boot
// script and without drawing. Console lines go to stderr. One per process at a time.
#include <cstdint>
#include <string>

class QvToolHeadlessEngine {
public:
    // `userPrefix` names the user folder ("qvtool-chore" gives /tmp/qvtool-chore-XXXXXX).
    explicit QvToolHeadlessEngine(const char* userPrefix) : mUserPrefix(userPrefix) {}
    QvToolHeadlessEngine(const QvToolHeadlessEngine&) = delete;
    QvToolHeadlessEngine& operator=(const QvToolHeadlessEngine&) = delete;
    // Shuts the engine down, removes every service group and the user folder, gives the clock back.
    ~QvToolHeadlessEngine();

    // Starts the engine with frames of 1/fps s and plays the first frame, which makes the script
    // state; false when the user folder, the engine or the script state does not come up.
    bool Start(const char* packPath, int32_t fps = 60);
    // One frame of the frame loop, 1/fps s later.
    void Frame() const;

private:
    std::string mUserPrefix;
    std::string mUser;
    uint64_t mStep = 16666667;
};
