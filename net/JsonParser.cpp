/*
 * Wraps a yajl parser and puts its own callbacks between yajl and the caller's. Each static
 * callback counts an event, forwards it with the caller's context, and keeps the nesting depth,
 * from which the wrapper learns that the root value is complete. Feed turns yajl's status and that
 * knowledge into a Status, while FeedPiece and FeedPending use the event count to decide when to
 * gather input. The failed and root-complete flags are final: once either is set, no more bytes
 * reach yajl.
 */
#include "net/JsonParser.h"

#include "net/NetConsole.h"

#include <cstdio>

namespace {

JsonParser* Self(void* self) { return static_cast<JsonParser*>(self); }

} // namespace

JsonParser::JsonParser(const yajl_callbacks& callbacks, void* context) : mUser(callbacks), mpContext(context) {
    // yajl keeps the pointer, not a copy: the table lives as long as the parser.
    yajl_callbacks& own = mOwn;
    own = yajl_callbacks{};
    own.yajl_null = &OnNull;
    own.yajl_boolean = &OnBoolean;
    // yajl prefers the raw number callback over the integer and double ones when it is present, so
    // it is installed only for a caller that supplied one.
    if (callbacks.yajl_number) {
        own.yajl_number = &OnNumber;
    } else {
        own.yajl_integer = &OnInteger;
        own.yajl_double = &OnDouble;
    }
    own.yajl_string = &OnString;
    own.yajl_start_map = &OnStartMap;
    own.yajl_map_key = &OnMapKey;
    own.yajl_end_map = &OnEndMap;
    own.yajl_start_array = &OnStartArray;
    own.yajl_end_array = &OnEndArray;
    mpParser = yajl_alloc(&own, nullptr, this);
    if (mpParser) {
        yajl_config(mpParser, yajl_allow_comments, 1);
        yajl_config(mpParser, yajl_allow_trailing_garbage, 1);
    } else {
        // With the failed flag set, each feed returns before it touches the null handle.
        mbFailed = true;
        mErrorText = "out of memory";
    }
}

JsonParser::~JsonParser() {
    if (mpParser)
        yajl_free(mpParser);
}

JsonParser::Status JsonParser::Feed(const void* bytes, size_t size) {
    if (mbFailed)
        return eError;
    if (mbRootComplete)
        return eOk;
    const auto* text = static_cast<const unsigned char*>(bytes);
    const yajl_status status = yajl_parse(mpParser, text, size);
    // yajl answers ok for a good but unfinished document too; the root flag tells the two apart.
    if (status == yajl_status_ok)
        return mbRootComplete ? eOk : eInsufficientData;
    mbFailed = true;
    // Here yajl only knows that a callback cancelled the parse, so the reason comes from the flag
    // set in OnStartMap or OnStartArray.
    if (mbTooDeep) {
        char line[64];
        std::snprintf(line, sizeof(line), "parse error: nesting deeper than %d levels", int(kMaxDepth));
        mErrorText = line;
    } else {
        // yajl quotes the input around the error, so it needs the same buffer that was just
        // parsed.
        unsigned char* verbose = yajl_get_error(mpParser, 1, text, size);
        mErrorText = verbose ? reinterpret_cast<const char*>(verbose) : "parse error";
        if (verbose)
            yajl_free_error(mpParser, verbose);
        // yajl's text spans lines (the offending text, then a pointer to it): one console line here.
        mErrorText.TrimTrailingLineBreaks();
        mErrorText.ReplaceAll(String("\n"), String(" | "));
        // It quotes the input: its raw bytes never reach a console line.
        mErrorText = NetPrintable(mErrorText);
    }
    return eError;
}

JsonParser::Status JsonParser::FeedPiece(const void* bytes, size_t size) {
    if (mbFailed)
        return eError;
    if (mbRootComplete)
        return eOk;
    const auto* piece = static_cast<const unsigned char*>(bytes);
    if (mGatherUntil == 0) {
        const uint64_t events = mEvents;
        const Status status = Feed(piece, size);
        // No event: a token (or a run of blanks or a comment) may go on past this piece.
        if (mEvents == events)
            mGatherUntil = 2 * size;
        return status;
    }
    mPending.insert(mPending.end(), piece, piece + size);
    // While gathering, a syntax error in the waiting bytes shows only at a later feed.
    if (mPending.size() < mGatherUntil)
        return eInsufficientData;
    return FeedPending();
}

JsonParser::Status JsonParser::FeedPending() {
    std::vector<unsigned char> pending;
    pending.swap(mPending);
    const uint64_t events = mEvents;
    const Status status = Feed(pending.data(), pending.size());
    // Each feed without an event doubles the next: yajl lexes the open token again from its start
    // at every feed, and the doubling keeps the sum of those passes within twice the token.
    mGatherUntil = mEvents == events ? 2 * pending.size() : 0;
    // Clearing keeps the capacity, and swapping back lets the next gathering reuse it.
    pending.clear();
    mPending.swap(pending);
    return status;
}

// Gathered bytes must go first to keep the document's order. The space ends a lone number: for
// "42" yajl reports the value only once a byte follows it. If the root is still open afterwards,
// the answer is eInsufficientData, not an error.
JsonParser::Status JsonParser::FeedEnd() {
    if (!mPending.empty() && FeedPending() == eError)
        return eError;
    return Feed(" ", 1);
}

// A value that ends at depth 0 is the root. In "[1]" the 1 ends at depth 1 and changes nothing;
// the closing bracket brings the depth to 0 and completes the document.
int JsonParser::AfterValue(int answer) {
    if (mDepth == 0)
        mbRootComplete = true;
    return answer;
}

int JsonParser::Open(int answer) {
    if (answer)
        ++mDepth;
    return answer;
}

int JsonParser::Close(int answer) {
    // Lowered before AfterValue, which must see the depth outside the closed container.
    --mDepth;
    return AfterValue(answer);
}

// The pattern for the scalar callbacks: a callback the caller left null counts as accepted, so
// parsing goes on.
int JsonParser::OnNull(void* self) {
    JsonParser* p = Self(self);
    ++p->mEvents;
    return p->AfterValue(p->mUser.yajl_null ? p->mUser.yajl_null(p->mpContext) : 1);
}

int JsonParser::OnBoolean(void* self, int value) {
    JsonParser* p = Self(self);
    ++p->mEvents;
    return p->AfterValue(p->mUser.yajl_boolean ? p->mUser.yajl_boolean(p->mpContext, value) : 1);
}

int JsonParser::OnInteger(void* self, long long value) {
    JsonParser* p = Self(self);
    ++p->mEvents;
    return p->AfterValue(p->mUser.yajl_integer ? p->mUser.yajl_integer(p->mpContext, value) : 1);
}

int JsonParser::OnDouble(void* self, double value) {
    JsonParser* p = Self(self);
    ++p->mEvents;
    return p->AfterValue(p->mUser.yajl_double ? p->mUser.yajl_double(p->mpContext, value) : 1);
}

int JsonParser::OnNumber(void* self, const char* text, size_t length) {
    JsonParser* p = Self(self);
    ++p->mEvents;
    // No null check is needed: this is installed only when the caller's table has the callback.
    return p->AfterValue(p->mUser.yajl_number(p->mpContext, text, length));
}

int JsonParser::OnString(void* self, const unsigned char* text, size_t length) {
    JsonParser* p = Self(self);
    ++p->mEvents;
    return p->AfterValue(p->mUser.yajl_string ? p->mUser.yajl_string(p->mpContext, text, length) : 1);
}

int JsonParser::OnStartMap(void* self) {
    JsonParser* p = Self(self);
    ++p->mEvents;
    // Maps and arrays share one depth: 256 may be open at once, and the 257th is refused before
    // the caller hears of it. Answering 0 cancels the parse.
    if (p->mDepth >= kMaxDepth) {
        p->mbTooDeep = true;
        return 0;
    }
    return p->Open(p->mUser.yajl_start_map ? p->mUser.yajl_start_map(p->mpContext) : 1);
}

int JsonParser::OnMapKey(void* self, const unsigned char* text, size_t length) {
    JsonParser* p = Self(self);
    ++p->mEvents;
    // A key is not a value, so it skips AfterValue, but it still counts as an event and so ends
    // gathering.
    return p->mUser.yajl_map_key ? p->mUser.yajl_map_key(p->mpContext, text, length) : 1;
}

int JsonParser::OnEndMap(void* self) {
    JsonParser* p = Self(self);
    ++p->mEvents;
    return p->Close(p->mUser.yajl_end_map ? p->mUser.yajl_end_map(p->mpContext) : 1);
}

int JsonParser::OnStartArray(void* self) {
    JsonParser* p = Self(self);
    ++p->mEvents;
    if (p->mDepth >= kMaxDepth) {
        p->mbTooDeep = true;
        return 0;
    }
    return p->Open(p->mUser.yajl_start_array ? p->mUser.yajl_start_array(p->mpContext) : 1);
}

int JsonParser::OnEndArray(void* self) {
    JsonParser* p = Self(self);
    ++p->mEvents;
    return p->Close(p->mUser.yajl_end_array ? p->mUser.yajl_end_array(p->mpContext) : 1);
}
