#pragma once
// One HTTP/1.1 request to the loopback cloud service, and the reader that takes it from the bytes of a
// connection as they arrive. The reader is fed any split of the bytes and answers the same for every
// split; what it accepts is a request line "METHOD /target HTTP/1.x", header lines "Name: value" up
// to a blank line (CRLF line ends), and a body of Content-Length bytes. Everything else is refused
// with the status the reply gives: 400 (malformed), 413 (body past kMaxBody), 431 (head past
// kMaxHead), 501 (Transfer-Encoding). Work is linear in the bytes fed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CloudRequest {
    std::string mMethod;
    std::string mTarget;
    std::vector<std::string> mHeaderLines; // "Name: value", in order
    std::string mBody;

    // The first header of that name (any case), "" when none.
    std::string Header(const char* name) const;
};

// The text without its leading and trailing spaces and tabs (HTTP's optional white space).
std::string CloudTrim(const std::string& text);

class CloudRequestReader {
public:
    enum Status : int32_t { eNeedMore, eComplete, eRefused };
    static constexpr size_t kMaxHead = 64 * 1024;
    static constexpr size_t kMaxBody = 8 * 1024 * 1024;

    // Takes more bytes; after eComplete or eRefused every call answers the same and keeps nothing.
    // Bytes past a complete request are ignored (a reply closes its connection).
    Status Feed(const char* data, size_t size);
    Status GetStatus() const { return mStatus; }
    const CloudRequest& GetRequest() const { return mRequest; }
    // The reply's status for a refused request.
    int32_t GetRefusal() const { return mRefusal; }

private:
    Status Refuse(int32_t status);
    Status ParseHead(size_t headLength);
    bool ParseRequestLine(const std::string& line);
    bool TakeBody();

    Status mStatus = eNeedMore;
    int32_t mRefusal = 0;
    std::string mData;
    size_t mScanned = 0; // where the search for the head's end resumes
    bool mbHeadDone = false;
    size_t mBodyLength = 0;
    CloudRequest mRequest;
};
