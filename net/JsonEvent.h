#pragma once
// A JSON document as a stream of typed events, one per value, key and container edge, handed in
// document order to a handler. A handler keeps its own path of open containers and pending keys and
// recognises where a value stands by matching the path with fixed patterns (see MatchPath).
#include "core/String.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class FileInterface;

class JsonEvent {
public:
    enum Type : int32_t {
        eJsonNull,
        eJsonBoolean,
        eJsonInteger, // a number the parser reads as a whole number
        eJsonDouble,  // any other number
        eJsonString,
        eJsonStartMap,
        eJsonMapKey,
        eJsonEndMap,
        eJsonStartArray,
        eJsonEndArray,
        eJsonEnd, // never produced; closes a path pattern
    };

    // The consumer of the events. By convention it pushes start-map, map-key and start-array events
    // on its path, pops the top at an end of map or array, and after every complete value pops a key
    // then on top. The event is the handler's to change (it may take the text away): the parser
    // makes a new one for each call. Handlers are never deleted through this base.
    class Handler {
    public:
        virtual void OnEvent(JsonEvent& event) = 0;
        std::vector<JsonEvent> mPath;

    protected:
        ~Handler() = default;
    };

    JsonEvent() = default;
    JsonEvent(Type type, const char* text, size_t length) : mType(type), mText(text, length) {}
    explicit JsonEvent(Type type) : mType(type) {}

    // Same type and, for booleans and numbers, the same value; for strings and keys the same bytes.
    bool operator==(const JsonEvent& other) const;
    bool operator!=(const JsonEvent& other) const { return !(*this == other); }

    // Parses the whole file in pieces of 1024 bytes, calling the handler once per event. True when
    // the file is well-formed JSON (an empty or blank file included) and the handler's path is empty
    // at the end. A syntax error is reported at level 0 (the parser's text); the rest of the file is
    // still read.
    static bool ParseFile(Handler& handler, FileInterface* file);
    // Whether the path begins with the pattern's entries (up to its eJsonEnd); `length` gets the number
    // of entries before eJsonEnd.
    static bool MatchPath(const JsonEvent* pattern, const std::vector<JsonEvent>& path, int32_t& length);

    Type mType = eJsonNull;
    String mText;
    bool mbValue = false;
    int64_t mInteger = 0;
    double mDouble = 0.0;
};
