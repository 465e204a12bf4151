#pragma once
// Timing of programs run as child processes: user plus system CPU time from wait4, so that the
// engine's tools and the stock interpreters are measured the same way.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

struct ChildRun {
    double mCpuSeconds = -1;
    std::string mOutput; // standard output, when captured
    bool mOk = false;    // started and exited with status 0
};

// The folder of this benchmark program ("." when it cannot be read).
inline std::string SelfDir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, static_cast<size_t>(n));
    return path.substr(0, path.find_last_of('/'));
}

inline double CpuSecondsOf(const struct rusage& usage) {
    return double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6 + double(usage.ru_stime.tv_sec) +
           double(usage.ru_stime.tv_usec) * 1e-6;
}

// Runs argv (looked up on PATH) as a child. Its standard output is captured into mOutput when
// `captureOutput`, and sent to /dev/null otherwise.
inline ChildRun RunChild(const std::vector<std::string>& argv, bool captureOutput) {
    ChildRun r;
    int pipeFds[2] = {-1, -1};
    // Close-on-exec: a child another thread starts meanwhile must not hold this pipe's write end, or
    // the read below would wait for that child's end too.
    if (captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0)
        return r;
    // Built before the fork: the child of a threaded program must not allocate before exec.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (captureOutput) {
            dup2(pipeFds[1], 1);
            close(pipeFds[0]);
            close(pipeFds[1]);
        } else {
            int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0)
                dup2(devnull, 1);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    if (captureOutput) {
        close(pipeFds[1]);
        char buf[4096];
        ssize_t n;
        while (pid > 0 && (n = read(pipeFds[0], buf, sizeof(buf))) > 0)
            r.mOutput.append(buf, static_cast<size_t>(n));
        close(pipeFds[0]);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return r;
    r.mOk = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.mCpuSeconds = CpuSecondsOf(usage);
    return r;
}

// The fastest of `runs` runs; the first failed run instead, when one fails.
inline ChildRun BestChildRun(const std::vector<std::string>& argv, int runs, bool captureOutput) {
    ChildRun best;
    for (int i = 0; i < runs; i++) {
        ChildRun r = RunChild(argv, captureOutput);
        if (!r.mOk)
            return r;
        if (best.mCpuSeconds < 0 || r.mCpuSeconds < best.mCpuSeconds)
            best = r;
    }
    return best;
}
