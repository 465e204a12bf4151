#pragma once
// The thin adapter over yajl 2 that gives the networking code the parse results it was written for:
// a feed answers eOk once the document's root value is complete (bytes after it are ignored),
// eInsufficientData while it is not (a lone number stays incomplete until a byte after it arrives),
// and eError for a syntax error, invalid UTF-8 in a string, or nesting deeper than kMaxDepth. Comments
// are allowed. After an error every later feed answers eError.
//
// The callbacks are yajl's; a callback answering 0 stops the parse as an error.
#include "core/String.h"

#include <cstddef>
#include <cstdint>
#include <yajl/yajl_parse.h>

class JsonParser {
public:
    enum Status : int32_t { eOk, eInsufficientData, eError };
    static constexpr int32_t kMaxDepth = 256;

    JsonParser(const yajl_callbacks& callbacks, void* context);
    ~JsonParser();
    JsonParser(const JsonParser&) = delete;
    JsonParser& operator=(const JsonParser&) = delete;

    Status Feed(const void* bytes, size_t size);
    // The end of the input, as the engine signals it: one space.
    Status FeedEnd() { return Feed(" ", 1); }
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
};
