// Loopback service request fuzzer: the input is the bytes a client sends, read by CloudRequestReader
// whole and again in pieces whose sizes come from the input; both reads must agree. A complete
// request has a token method, an origin-form target, header lines without line breaks or NULs and a
// body within the limit; a refused one names a refusal status. A Range header found is answered for
// a few body sizes, and a part always lies inside the body. MakeCloudRequestSeeds writes requests;
// tests/net/HttpCloudRequestFuzzReplayTest replays them, their cuts and damaged bytes through this entry.
#include "CloudRequest.h"
#include "CloudServer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

std::vector<std::vector<uint8_t>> MakeCloudRequestSeeds();

namespace {

void CheckRequest(const CloudRequest& request) {
    if (request.mMethod.empty() || request.mTarget.empty() || request.mTarget[0] != '/' ||
        request.mBody.size() > CloudRequestReader::kMaxBody)
        std::abort();
    for (const std::string& line : request.mHeaderLines) {
        if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            std::abort();
    }
}

void CheckRange(const std::string& header) {
    for (const size_t size : {size_t(0), size_t(1), size_t(10), size_t(1) << 40}) {
        size_t first = 0, last = 0;
        if (ReadCloudRange(header, size, first, last) == CloudRange::ePart && !(first <= last && last < size))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    CloudRequestReader whole;
    whole.Feed(bytes, size);
    CloudRequestReader pieces;
    const size_t step = size > 0 ? size_t(data[0] % 7) + 1 : 1;
    for (size_t at = 0; at < size; at += step)
        pieces.Feed(bytes + at, std::min(step, size - at));
    if (whole.GetStatus() != pieces.GetStatus() || whole.GetRefusal() != pieces.GetRefusal())
        std::abort();
    if (whole.GetStatus() == CloudRequestReader::eRefused) {
        const int32_t refusal = whole.GetRefusal();
        if (refusal != 400 && refusal != 413 && refusal != 431 && refusal != 501)
            std::abort();
    }
    if (whole.GetStatus() == CloudRequestReader::eComplete) {
        const CloudRequest& a = whole.GetRequest();
        const CloudRequest& b = pieces.GetRequest();
        CheckRequest(a);
        if (a.mMethod != b.mMethod || a.mTarget != b.mTarget || a.mHeaderLines != b.mHeaderLines || a.mBody != b.mBody)
            std::abort();
        CheckRange(a.Header("Range"));
    }
    // The Range reader on the raw input too: any text.
    if (size < 256)
        CheckRange(std::string(bytes, size));
    return 0;
}

std::vector<std::vector<uint8_t>> MakeCloudRequestSeeds() {
    const char* const kRequests[] = {
        "GET /1/syncfs/demo.json HTTP/1.1\r\nHost: 127.0.0.1\r\nIf-None-Match: \"t\"\r\n\r\n",
        "GET /content/c HTTP/1.1\r\nRange: bytes=0-3,-2\r\n\r\n",
        "GET /files/set/a.save HTTP/1.0\r\nRange: bytes=5-\r\n\r\n",
        "POST /echo HTTP/1.1\r\nContent-Length: 5\r\nX-QVG-client: 1\r\n\r\nhello",
        "HEAD /status/204 HTTP/1.1\r\n\r\n",
        "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
        "GET /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
        "bytes=-0, 7-3, 99999999999999999999-",
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* request : kRequests)
        seeds.emplace_back(request, request + std::string(request).size());
    return seeds;
}
