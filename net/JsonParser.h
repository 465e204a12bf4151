#pragma once
// The thin adapter over yajl 2 that gives the networking code the parse results it was written for:
// a feed answers eOk once the document's root value is complete (bytes after it are ignored),
// eInsufficientData while it is not (a lone number stays incomplete until a byte after it arrives),
// and eError for a syntax error, invalid UTF-8 in a string, or nesting deeper than kMaxDepth (the error
// text quotes the input with its non-printable bytes escaped). Comments are allowed. After an error
// every later feed answers eError.
//
// The callbacks are yajl's; a callback answering 0 stops the parse as an error.
//
// A document read in pieces goes through FeedPiece: yajl lexes a token that a piece cuts again from
// its first byte at every later piece, so a long string fed in small pieces would cost the square of
// its length. A piece that gives no event may have cut a token: FeedPiece then gathers the pieces
// that follow and feeds them at once, each gathering twice the one before, until an event comes.
// yajl's passes over an open token then add up to a small multiple of its length.
#include "core/String.h"

#include <cstddef>
#include <cstdint>
#include <vector>
#include <yajl/yajl_parse.h>

class JsonParser {
public:
    enum Status : int32_t { eOk, eInsufficientData, eError };
    static constexpr int32_t kMaxDepth = 256;

    JsonParser(const yajl_callbacks& callbacks, void* context);
    ~JsonParser();
    JsonParser(const JsonParser&) = delete;
    JsonParser& operator=(const JsonParser&) = delete;

    // Hands the bytes to yajl as they are (a whole document, or the end of one).
    Status Feed(const void* bytes, size_t size);
    // One piece of a document read in pieces (see the file's note on long tokens).
    Status FeedPiece(const void* bytes, size_t size);
    // The end of the input, as the engine signals it: what waits, then one space.
    Status FeedEnd();
    bool IsRootComplete() const { return mbRootComplete; }
    // yajl's verbose text of the first error (the offending text marked), or the adapter's own.
    const String& GetErrorText() const { return mErrorText; }

private:
    static int OnNull(void* self);
    static int OnBoolean(void* self, int value);
    static int OnInteger(void* self, long long value);
    static int OnDouble(void* self, double value);
    static int OnNumber(void* self, const char* text, size_t length);
    static int OnString(void* self, const unsigned char* text, size_t length);
    static int OnStartMap(void* self);
    static int OnMapKey(void* self, const unsigned char* text, size_t length);
    static int OnEndMap(void* self);
    static int OnStartArray(void* self);
    static int OnEndArray(void* self);
    Status FeedPending();
    int AfterValue(int answer);
    int Open(int answer);
    int Close(int answer);

    yajl_callbacks mUser;
    yajl_callbacks mOwn;
    void* mpContext;
    yajl_handle mpParser = nullptr;
    int32_t mDepth = 0;
    bool mbRootComplete = false;
    bool mbTooDeep = false;
    bool mbFailed = false;
    String mErrorText;
    uint64_t mEvents = 0;                // callbacks so far
    size_t mGatherUntil = 0;             // 0: pieces go to yajl as they come; else the bytes to gather
    std::vector<unsigned char> mPending; // gathered pieces
};
