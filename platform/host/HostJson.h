#pragma once
// A small JSON reader and writer over yajl for the host layer's own files (the device facts' Info.json,
// the user defaults). Values are plain trees: objects keep their members in file order (a repeated
// name: the first one is found). Reading is bounded: at most kHostJsonMaxDepth levels of nesting, at
// most kHostJsonMaxFileSize bytes from a file, numbers finite; anything else is a damaged document.
// Callers treat a member of the wrong type as missing. Main thread or one owner at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr int32_t kHostJsonMaxDepth = 64;
constexpr size_t kHostJsonMaxFileSize = 1u << 20;

class HostJsonValue {
public:
    enum Kind { eNull, eBool, eNumber, eString, eArray, eObject };

    HostJsonValue() = default;
    static HostJsonValue Bool(bool value);
    static HostJsonValue Number(double value);
    static HostJsonValue Text(std::string value);
    static HostJsonValue Array();
    static HostJsonValue Object();

    Kind GetKind() const { return mKind; }
    bool IsObject() const { return mKind == eObject; }
    bool IsArray() const { return mKind == eArray; }

    // Typed reads: false, with out untouched, for another kind.
    bool GetBool(bool& out) const;
    bool GetNumber(double& out) const;
    bool GetText(std::string& out) const;

    // The member named `name` of an object; null when missing or this is not an object.
    const HostJsonValue* Find(const char* name) const;
    // Object members and array items (empty for other kinds).
    const std::vector<std::pair<std::string, HostJsonValue>>& GetMembers() const { return mMembers; }
    const std::vector<HostJsonValue>& GetItems() const { return mItems; }

    // Builders: an object's member is replaced when it exists, else appended; an item is appended.
    // Nothing happens on a value of another kind.
    void Set(const std::string& name, HostJsonValue value);
    void Append(HostJsonValue value);
    // Removes an object's member; false when there was none.
    bool Remove(const char* name);

private:
    friend struct HostJsonBuilder;

    Kind mKind = eNull;
    bool mbBool = false;
    double mNumber = 0.0;
    std::string mText;
    std::vector<HostJsonValue> mItems;
    std::vector<std::pair<std::string, HostJsonValue>> mMembers;
};

// Parses one document (trailing white space allowed). False with a one-line reason in `error` (and
// `out` a null value) when the text is damaged, too deep or holds a number out of range.
bool ParseHostJson(const char* text, size_t size, HostJsonValue& out, std::string& error);
// The document as compact JSON text (strings escaped as UTF-8; a non-finite number is written as 0).
std::string WriteHostJson(const HostJsonValue& value);

// Reads and parses a file. False with a reason ("missing" when it does not exist) otherwise.
bool ReadHostJsonFile(const std::string& path, HostJsonValue& out, std::string& error);
// Writes the document to a temporary file in the same folder (mode 0600), flushes it and renames it
// over `path`: a failure at any point leaves the old file whole.
bool WriteHostJsonFile(const std::string& path, const HostJsonValue& value);
// The same for any bytes (the device-id file uses it).
bool WriteHostFileAtomically(const std::string& path, const void* bytes, size_t size);
