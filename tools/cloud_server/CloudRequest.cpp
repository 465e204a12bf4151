/*
 * Reads one HTTP/1.0 or 1.1 request that arrives in pieces of any size. Feed gathers bytes until
 * the blank line, ParseHead checks the request line and headers and finds the body's length, and
 * from then on Feed appends straight to the body. Once a request is complete or refused, that
 * status stays and further bytes are ignored. Refuse records the HTTP status to answer with.
 */
#include "CloudRequest.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

constexpr const char kHeadEnd[] = "\r\n\r\n";
constexpr size_t kHeadEndLength = 4;

// A token of the request line or a header name (RFC 9110 tchar).
bool IsTokenByte(unsigned char c) {
    // strchr also finds the string's terminating NUL, hence the separate test for 0.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool IsToken(const std::string& text) {
    if (text.empty())
        return false;
    for (unsigned char c : text) {
        if (!IsTokenByte(c))
            return false;
    }
    return true;
}

// Field text: visible bytes, spaces, tabs and bytes from 0x80 up; no CR, LF, NUL or other controls.
bool IsFieldText(const std::string& text) {
    // Read as unsigned, since as signed chars the bytes from 0x80 up would be negative and fail as
    // controls.
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return false;
    }
    return true;
}

// Decimal digits only, at most `limit`; false past it or for anything else.
bool ReadLength(const std::string& text, size_t limit, size_t& value, bool& tooLarge) {
    value = 0;
    tooLarge = false;
    if (text.empty())
        return false;
    for (unsigned char c : text) {
        if (c < '0' || c > '9')
            return false;
        // Stops adding up once past the limit, so a long number cannot overflow, but goes on
        // checking digits. With a limit of 1000, "99999" is caught here after 9999, while "1001"
        // is caught only after the loop. Both return true with tooLarge set, which lets the caller
        // answer 413 instead of 400.
        if (value > limit) {
            tooLarge = true;
            continue;
        }
        value = value * 10 + size_t(c - '0');
    }
    tooLarge = tooLarge || value > limit;
    return true;
}

} // namespace

std::string CloudTrim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.substr(begin, end - begin);
}

std::string CloudRequest::Header(const char* name) const {
    const size_t length = std::strlen(name);
    for (const std::string& line : mHeaderLines) {
        // The colon must follow at once, so "Content" does not match "Content-Length". The first
        // matching line wins, and a missing header looks the same as an empty one.
        if (line.size() > length && line[length] == ':' && strncasecmp(line.c_str(), name, length) == 0)
            return CloudTrim(line.substr(length + 1));
    }
    return std::string();
}

CloudRequestReader::Status CloudRequestReader::Refuse(int32_t status) {
    mStatus = eRefused;
    mRefusal = status;
    mData.clear();
    mData.shrink_to_fit();
    return mStatus;
}

CloudRequestReader::Status CloudRequestReader::Feed(const char* data, size_t size) {
    if (mStatus != eNeedMore)
        return mStatus;
    if (mbHeadDone) {
        // Takes no more than the body still lacks; bytes after it are dropped.
        mRequest.mBody.append(data, std::min(size, mBodyLength - mRequest.mBody.size()));
        if (mRequest.mBody.size() == mBodyLength)
            mStatus = eComplete;
        return mStatus;
    }
    mData.append(data, size);
    // The search resumes where it stopped, less the bytes of a line end cut by the last piece.
    const size_t from = mScanned >= kHeadEndLength - 1 ? mScanned - (kHeadEndLength - 1) : 0;
    // If 100 bytes were searched and ended in "\r\n\r", the search starts at 97 and finds the end
    // when the "\n" arrives.
    const size_t end = mData.find(kHeadEnd, from);
    if (end == std::string::npos) {
        mScanned = mData.size();
        return mData.size() > kMaxHead ? Refuse(431) : eNeedMore;
    }
    // A long head may arrive whole in one piece, so it is measured here too. Only the head counts,
    // not body bytes that came with it.
    if (end + kHeadEndLength > kMaxHead)
        return Refuse(431);
    return ParseHead(end);
}

bool CloudRequestReader::ParseRequestLine(const std::string& line) {
    const size_t first = line.find(' ');
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    // Exactly two spaces: "GET /a HTTP/1.1" has them at 3 and 6.
    if (second == std::string::npos || line.find(' ', second + 1) != std::string::npos)
        return false;
    mRequest.mMethod = line.substr(0, first);
    mRequest.mTarget = line.substr(first + 1, second - first - 1);
    const std::string version = line.substr(second + 1);
    if (!IsToken(mRequest.mMethod) || version.size() != 8 || version.compare(0, 7, "HTTP/1.") != 0 ||
        (version[7] != '0' && version[7] != '1'))
        return false;
    // Origin form only, visible bytes only.
    if (mRequest.mTarget.empty() || mRequest.mTarget[0] != '/')
        return false;
    for (unsigned char c : mRequest.mTarget) {
        if (c <= 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

// headLength is the offset of the blank line's first CR, so the last header's own line end is
// found there and ends the loop.
CloudRequestReader::Status CloudRequestReader::ParseHead(size_t headLength) {
    // Lines end with CRLF; a bare CR or LF inside a line is refused.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= headLength) {
        size_t stop = mData.find("\r\n", start);
        if (stop == std::string::npos || stop > headLength)
            stop = headLength;
        lines.push_back(mData.substr(start, stop - start));
        start = stop + 2;
    }
    if (lines.empty() || !ParseRequestLine(lines[0]))
        return Refuse(400);
    bool hasLength = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t colon = line.find(':');
        // No folded lines, no space before the colon, a token for a name.
        if (colon == std::string::npos || !IsToken(line.substr(0, colon)) || !IsFieldText(line))
            return Refuse(400);
        const std::string name = line.substr(0, colon);
        // Only Content-Length can give the body's end here, so any transfer coding is refused.
        if (strcasecmp(name.c_str(), "Transfer-Encoding") == 0)
            return Refuse(501);
        if (strcasecmp(name.c_str(), "Content-Length") == 0) {
            size_t length = 0;
            bool tooLarge = false;
            if (!ReadLength(CloudTrim(line.substr(colon + 1)), kMaxBody, length, tooLarge))
                return Refuse(400);
            if (tooLarge)
                return Refuse(413);
            // Two lengths that differ leave the body's end unknown.
            if (hasLength && length != mBodyLength)
                return Refuse(400);
            // A repeat with the same value is accepted, and both lines are kept.
            hasLength = true;
            mBodyLength = length;
        }
        mRequest.mHeaderLines.push_back(line);
    }
    // Must be set before the call to Feed below, which would otherwise take the body for more of
    // the head.
    mbHeadDone = true;
    // Body bytes that came with the head, copied out before the buffer is released.
    std::string rest = mData.substr(headLength + kHeadEndLength);
    mData.clear();
    mData.shrink_to_fit();
    mStatus = eNeedMore;
    if (mBodyLength == 0) {
        mStatus = eComplete;
        return mStatus;
    }
    return Feed(rest.data(), rest.size());
}
