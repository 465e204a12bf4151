#pragma once
// qvgame (or another of the build's programs) run as a child process, its standard output and error
// read through pipes with a timeout, so a hung child fails its test instead of the whole run.
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef QVGAME_PATH
#define QVGAME_PATH "qvgame"
#endif

namespace {

constexpr int kTimeoutSeconds = 120;

// The view of runs that look at no pixels (4:3 like the default 1024x768): the software rasteriser's
// time grows with the pixels it fills, and most of a run's time is drawing.
constexpr const char* kSmallView = "320x240";

struct Outcome {
    int mStatus = -1; // the exit code; 128 + signal when killed
    std::string mOut;
    std::string mErr;
};

// A running qvgame (or another of the build's programs) with its standard output and error read
// through pipes.
class Child {
public:
    // `setting` ("NAME=value") is added to the child's environment when given; with `oneCore` the
    // child runs on the first processor this process may use, as `taskset -c` would put it.
    explicit Child(const std::vector<std::string>& args, const char* program = QVGAME_PATH,
                   const char* setting = nullptr, bool oneCore = false) {
        int out[2];
        int err[2];
        if (pipe(out) != 0 || pipe(err) != 0)
            return;
        mPid = fork();
        if (mPid == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            close(out[0]);
            close(err[0]);
            if (setting)
                putenv(const_cast<char*>(setting));
            if (oneCore)
                PinToOneCore();
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program));
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(program, argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        mOut = out[0];
        mErr = err[0];
    }
    ~Child() {
        if (mPid > 0 && !mbReaped) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
        if (mOut >= 0)
            close(mOut);
        if (mErr >= 0)
            close(mErr);
    }

    // Reads until the fragment shows up on standard output (true) or the output ends.
    bool WaitForOutput(const std::string& fragment) {
        while (mOutcome.mOut.find(fragment) == std::string::npos) {
            if (!Pump(kTimeoutSeconds * 1000))
                return false;
        }
        return true;
    }
    void Signal(int signal) { kill(mPid, signal); }

    Outcome Finish() {
        while (Pump(kTimeoutSeconds * 1000)) {
        }
        int status = 0;
        waitpid(mPid, &status, 0);
        mbReaped = true;
        mOutcome.mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return mOutcome;
    }

private:
    static void PinToOneCore() {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
            _exit(126);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed))
                continue;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            if (sched_setaffinity(0, sizeof(one), &one) != 0)
                _exit(126);
            return;
        }
        _exit(126);
    }

    // One read from whichever pipe has data; false once both pipes ended (or on a timeout).
    bool Pump(int timeoutMs) {
        pollfd fds[2] = {{mOut, POLLIN, 0}, {mErr, POLLIN, 0}};
        const int nfds = 2;
        if (mOut < 0 && mErr < 0)
            return false;
        if (poll(fds, nfds, timeoutMs) <= 0)
            return false;
        bool any = false;
        any |= ReadFrom(fds[0], mOut, mOutcome.mOut);
        any |= ReadFrom(fds[1], mErr, mOutcome.mErr);
        return any || mOut >= 0 || mErr >= 0;
    }
    static bool ReadFrom(const pollfd& fd, int& handle, std::string& text) {
        if (handle < 0 || !(fd.revents & (POLLIN | POLLHUP)))
            return false;
        char buffer[4096];
        const ssize_t got = read(handle, buffer, sizeof(buffer));
        if (got <= 0) {
            close(handle);
            handle = -1;
            return false;
        }
        text.append(buffer, size_t(got));
        return true;
    }

    pid_t mPid = -1;
    int mOut = -1;
    int mErr = -1;
    bool mbReaped = false;
    Outcome mOutcome;
};

} // namespace
