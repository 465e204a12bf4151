/*
 * Turns yajl's callbacks into JsonEvent objects and passes each one to a handler, which travels
 * through the parser as the untyped context pointer. ParseFile drives this by reading a file piece
 * by piece into a JsonParser; handlers then use MatchPath and the event comparison to tell where
 * in the document they stand. The callbacks here always answer 1, so a handler cannot stop the
 * parse.
 */
#include "net/JsonEvent.h"

#include "core/FileInterface.h"
#include "net/JsonParser.h"
#include "net/NetConsole.h"

namespace {

constexpr int32_t kReadPiece = 1024;

JsonEvent::Handler& Target(void* context) { return *static_cast<JsonEvent::Handler*>(context); }

// The event is taken by value, which gives the handler an object of its own to change.
void Emit(void* context, JsonEvent event) { Target(context).OnEvent(event); }

int OnNull(void* context) {
    Emit(context, JsonEvent(JsonEvent::eJsonNull));
    return 1;
}

int OnBoolean(void* context, int value) {
    JsonEvent event(JsonEvent::eJsonBoolean);
    event.mbValue = value != 0;
    Emit(context, event);
    return 1;
}

int OnInteger(void* context, long long value) {
    JsonEvent event(JsonEvent::eJsonInteger);
    event.mInteger = value;
    Emit(context, event);
    return 1;
}

int OnDouble(void* context, double value) {
    JsonEvent event(JsonEvent::eJsonDouble);
    event.mDouble = value;
    Emit(context, event);
    return 1;
}

int OnString(void* context, const unsigned char* text, size_t length) {
    Emit(context, JsonEvent(JsonEvent::eJsonString, reinterpret_cast<const char*>(text), length));
    return 1;
}

int OnMapKey(void* context, const unsigned char* text, size_t length) {
    Emit(context, JsonEvent(JsonEvent::eJsonMapKey, reinterpret_cast<const char*>(text), length));
    return 1;
}

int OnStartMap(void* context) {
    Emit(context, JsonEvent(JsonEvent::eJsonStartMap));
    return 1;
}

int OnEndMap(void* context) {
    Emit(context, JsonEvent(JsonEvent::eJsonEndMap));
    return 1;
}

int OnStartArray(void* context) {
    Emit(context, JsonEvent(JsonEvent::eJsonStartArray));
    return 1;
}

int OnEndArray(void* context) {
    Emit(context, JsonEvent(JsonEvent::eJsonEndArray));
    return 1;
}

} // namespace

bool JsonEvent::operator==(const JsonEvent& other) const {
    if (mType != other.mType)
        return false;
    switch (mType) {
    case eJsonBoolean:
        return mbValue == other.mbValue;
    case eJsonInteger:
        return mInteger == other.mInteger;
    case eJsonDouble:
        return mDouble == other.mDouble;
    case eJsonString:
    case eJsonMapKey:
        return mText == other.mText;
    // Nulls, container edges and eJsonEnd carry no value, so equal types are enough.
    default:
        return true;
    }
}

bool JsonEvent::ParseFile(Handler& handler, FileInterface* file) {
    // The fifth entry, yajl's raw number callback, stays null so that JsonParser installs the
    // integer and double callbacks instead.
    static const yajl_callbacks kCallbacks = {&OnNull,     &OnBoolean, &OnInteger, &OnDouble,     nullptr,    &OnString,
                                              &OnStartMap, &OnMapKey,  &OnEndMap,  &OnStartArray, &OnEndArray};
    JsonParser parser(kCallbacks, &handler);
    bool failed = false;
    char buffer[kReadPiece];
    for (;;) {
        // A null file reads as empty: the loop goes straight to FeedEnd and stops.
        const int32_t got = file ? file->Read(buffer, kReadPiece) : 0;
        const JsonParser::Status status = got > 0 ? parser.FeedPiece(buffer, size_t(got)) : parser.FeedEnd();
        // The parser repeats eError for every later piece, so the flag keeps the report to one.
        if (status == JsonParser::eError && !failed) {
            failed = true;
            NetReport(0, "%s", parser.GetErrorText().c_str());
        }
        if (got <= 0)
            break;
    }
    // A document cut short is not an eError; a container still open on the handler's path is what
    // makes the result false, as with "[1, 2".
    return !failed && handler.mPath.empty();
}

// A prefix match: a two-entry pattern matches a path of three entries that starts with the same
// two, and a caller can compare `length` with the path's size to ask for an exact match. `length`
// is set even when the answer is false. The pattern must end in eJsonEnd, or the count runs past
// it.
bool JsonEvent::MatchPath(const JsonEvent* pattern, const std::vector<JsonEvent>& path, int32_t& length) {
    length = 0;
    while (pattern[length].mType != eJsonEnd)
        ++length;
    if (int32_t(path.size()) < length)
        return false;
    for (int32_t i = 0; i < length; ++i) {
        if (pattern[i] != path[size_t(i)])
            return false;
    }
    return true;
}
