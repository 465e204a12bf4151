#pragma once
// What the service's two halves share: one accepted connection and the reply's head.
#include "CloudServer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef struct ssl_st SSL;

// One accepted connection, plain or TLS, on its worker's thread.
struct CloudServer::Connection {
    int mSocket = -1;
    SSL* mpSsl = nullptr;
    const std::atomic<bool>* mpStop = nullptr;
    bool mbHeadOnly = false; // a HEAD request: replies send their head alone

    bool Send(const char* data, size_t size);
    bool Send(const std::string& text) { return Send(text.data(), text.size()); }
    // Bytes read, 0 at the end or on an error, -1 when nothing came within `milliseconds`.
    int Receive(char* buffer, size_t size, int milliseconds);
    // Whether the peer closed (waits up to `milliseconds`).
    bool PeerClosed(int milliseconds);
};

namespace CloudReply {

const char* Reason(int32_t status);
std::string Head(int32_t status, size_t length, const std::vector<std::string>& headers);
double NowSeconds();

} // namespace CloudReply
