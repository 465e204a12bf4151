// cloud_server: the loopback cloud file service (CloudServer.h) as a program, for `make run` and
// manual checks. It serves the sub-folders of --serve as file systems and stops after --max-requests
// requests or --max-seconds seconds, or on SIGINT / SIGTERM.
#include "CloudServer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Set by the signal handler and polled by main's loop; volatile sig_atomic_t is the type the
// language allows a handler to write.
volatile std::sig_atomic_t sStopRequested = 0;

void OnStopSignal(int) { sStopRequested = 1; }

void PrintUsage(FILE* out) {
    std::fprintf(out, "usage: cloud_server --serve DIR [--tls --cert-dir DIR] [--port-file FILE]\n"
                      "                    [--max-requests N] [--max-seconds S] [--log FILE]\n"
                      "Serves DIR/<name>/ as the file system <name> at http(s)://127.0.0.1:PORT/1/syncfs/ on an\n"
                      "ephemeral port; with --tls it makes a test CA (DIR/ca.pem of --cert-dir) and a certificate\n"
                      "for 127.0.0.1 and localhost.\n");
}

} // namespace

int main(int argc, char** argv) {
    CloudServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // A value option given last, such as a final "--log", matches no branch that needs a value
        // and ends in the error below. Each value is taken with ++i so that it is not read as an
        // option itself.
        const bool hasValue = i + 1 < argc;
        if (option == "--serve" && hasValue) {
            options.mServeFolder = argv[++i];
        } else if (option == "--tls") {
            options.mbTls = true;
        } else if (option == "--cert-dir" && hasValue) {
            options.mCertFolder = argv[++i];
        } else if (option == "--port-file" && hasValue) {
            options.mPortFile = argv[++i];
        } else if (option == "--max-requests" && hasValue) {
            options.mMaxRequests = std::atoi(argv[++i]);
        } else if (option == "--max-seconds" && hasValue) {
            options.mMaxSeconds = std::atof(argv[++i]);
        } else if (option == "--log" && hasValue) {
            options.mLogPath = argv[++i];
        } else if (option == "--help") {
            PrintUsage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "cloud_server: unknown option or missing value: %s\n", option.c_str());
            PrintUsage(stderr);
            // Exit code 2 means a bad command line, 1 a service that could not start, 0 a normal
            // stop or --help.
            return 2;
        }
    }
    if (options.mbTls && options.mCertFolder.empty()) {
        std::fprintf(stderr, "cloud_server: --tls needs --cert-dir\n");
        return 2;
    }
    // Set before the service starts, so a signal during Start is remembered and the loop below
    // ends at once.
    std::signal(SIGINT, &OnStopSignal);
    std::signal(SIGTERM, &OnStopSignal);
    CloudServer server(options);
    std::string error;
    if (!server.Start(error)) {
        std::fprintf(stderr, "cloud_server: %s\n", error.c_str());
        return 1;
    }
    std::printf("cloud_server: serving %s at %s\n", options.mServeFolder.c_str(), server.ServiceUrl().c_str());
    // Output to a pipe or file is held in a buffer; without the flush a script waiting for this
    // line would not see it while the service runs.
    std::fflush(stdout);
    // Ends when the service stops by itself or a signal came, noticed within about 100 ms.
    while (server.IsRunning() && !sStopRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.Stop();
    return 0;
}
