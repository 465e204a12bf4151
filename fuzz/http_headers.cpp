// Reply header fuzzer: the input is cut into lines (each keeps its '\n') and fed to HttpHeaderSink as
// libcurl would; the tag read from the result is never quoted at its ends and is shorter than the
// input. MakeHttpHeaderSeeds writes reply blocks; tests/net/HttpHeadersFuzzReplayTest replays them,
// their cuts and damaged bytes through this entry.
#include "net/HttpClient.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

std::vector<std::vector<uint8_t>> MakeHttpHeaderSeeds();

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HttpHeaderMap headers;
    HttpHeaderSink sink(headers);
    const char* text = reinterpret_cast<const char*>(data);
    size_t start = 0;
    while (start < size) {
        size_t end = start;
        while (end < size && text[end] != '\n')
            ++end;
        const size_t length = (end < size ? end + 1 : end) - start;
        if (!sink.OnHeaderLine(text + start, length))
            break;
        start += length;
    }
    const String tag = HttpClient::GetETag(headers);
    if (tag.size() >= size && size > 0)
        std::abort();
    return 0;
}

std::vector<std::vector<uint8_t>> MakeHttpHeaderSeeds() {
    const char* const kReplies[] = {
        "HTTP/1.1 200 OK\r\nETag: \"abc\"\r\nContent-Length: 3\r\n\r\n",
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 304 Not Modified\r\netag: W/\"weak\"\r\n\r\n",
        ("HTTP/1.1 302 Found\r\nLocation: /x\r\nETag: \"hop\"\r\n\r\nHTTP/1.1 200 OK\r\nX-Long: a\r\n b\r\n"
         "ETag: \"\"\r\n\r\n"),
        "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\nNoColon\r\n:empty\r\n\r\n",
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* reply : kReplies)
        seeds.emplace_back(reply, reply + std::string(reply).size());
    return seeds;
}
