/*
 * Reads, edits and writes JSON as a tree of HostJsonValue nodes, using yajl for the syntax in both
 * directions. Parsing feeds yajl's events to a HostJsonBuilder, whose tree is moved to the caller
 * only when the whole text was accepted. Writing walks the tree recursively into a yajl generator.
 * The file functions add a size limit on reading and replacement by rename on writing, so a failed
 * write leaves the old file in place.
 */
#include "platform/host/HostJson.h"

#include <yajl/yajl_gen.h>
#include <yajl/yajl_parse.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Builds the tree from yajl's events. The stack holds the open containers; a child is appended to
// the top one, so the pointers on the stack stay valid until their container closes.
struct HostJsonBuilder {
    HostJsonValue mRoot;
    bool mbHaveRoot = false;
    std::vector<HostJsonValue*> mOpen;
    // Holds a member's name between its key event and its value. One string is enough for nested
    // objects: in {"a":{"b":1}} the name a is used up when the inner object opens, before b
    // arrives.
    std::string mKey;
    // Set when a callback stops the parse itself; ParseHostJson then prefers it to yajl's own
    // message.
    std::string mError;

    HostJsonValue* Add(HostJsonValue value) {
        if (mOpen.empty()) {
            mRoot = std::move(value);
            mbHaveRoot = true;
            return &mRoot;
        }
        HostJsonValue* top = mOpen.back();
        // Members are appended without looking for the same name, so {"a":1,"a":2} keeps both and
        // Find returns the first.
        if (top->mKind == HostJsonValue::eObject) {
            top->mMembers.emplace_back(std::move(mKey), std::move(value));
            mKey.clear();
            return &top->mMembers.back().second;
        }
        top->mItems.push_back(std::move(value));
        return &top->mItems.back();
    }
    int Open(HostJsonValue value) {
        // Checked before the container is added, so exactly kHostJsonMaxDepth levels may be open
        // at once. Returning 0 makes yajl cancel the parse. The limit also bounds the recursion
        // when a parsed tree is written back.
        if (int32_t(mOpen.size()) >= kHostJsonMaxDepth) {
            mError = "nested deeper than " + std::to_string(kHostJsonMaxDepth) + " levels";
            return 0;
        }
        // The container joins its parent while still empty and is then filled in place through the
        // stored pointer.
        mOpen.push_back(Add(std::move(value)));
        return 1;
    }
    int Close() {
        if (!mOpen.empty())
            mOpen.pop_back();
        return 1;
    }

    static HostJsonBuilder& Of(void* context) { return *static_cast<HostJsonBuilder*>(context); }
    // The comma expression adds the value and then yields 1, which tells yajl to go on.
    static int OnNull(void* c) { return Of(c).Add(HostJsonValue()), 1; }
    static int OnBool(void* c, int value) { return Of(c).Add(HostJsonValue::Bool(value != 0)), 1; }
    static int OnNumber(void* c, const char* text, size_t size) {
        // yajl's text is a slice of the input with no terminator, and strtod needs one, hence the
        // copy.
        const std::string number(text, size);
        errno = 0;
        const double value = std::strtod(number.c_str(), nullptr);
        // A number too large for a double, such as 1e999, becomes infinity and is refused. One too
        // small, such as 1e-999, stays finite and passes.
        if (!std::isfinite(value)) {
            Of(c).mError = "number " + number.substr(0, 32) + " out of range";
            return 0;
        }
        Of(c).Add(HostJsonValue::Number(value));
        return 1;
    }
    static int OnString(void* c, const unsigned char* text, size_t size) {
        Of(c).Add(HostJsonValue::Text(std::string(reinterpret_cast<const char*>(text), size)));
        return 1;
    }
    static int OnStartMap(void* c) { return Of(c).Open(HostJsonValue::Object()); }
    static int OnKey(void* c, const unsigned char* text, size_t size) {
        Of(c).mKey.assign(reinterpret_cast<const char*>(text), size);
        return 1;
    }
    static int OnStartArray(void* c) { return Of(c).Open(HostJsonValue::Array()); }
    static int OnEnd(void* c) { return Of(c).Close(); }
};

HostJsonValue HostJsonValue::Bool(bool value) {
    HostJsonValue v;
    v.mKind = eBool;
    v.mbBool = value;
    return v;
}

HostJsonValue HostJsonValue::Number(double value) {
    HostJsonValue v;
    v.mKind = eNumber;
    v.mNumber = value;
    return v;
}

HostJsonValue HostJsonValue::Text(std::string value) {
    HostJsonValue v;
    v.mKind = eString;
    v.mText = std::move(value);
    return v;
}

HostJsonValue HostJsonValue::Array() {
    HostJsonValue v;
    v.mKind = eArray;
    return v;
}

HostJsonValue HostJsonValue::Object() {
    HostJsonValue v;
    v.mKind = eObject;
    return v;
}

// On another kind, out keeps its value, so a caller can preset a default and ignore the result.
// The number and text getters work the same way.
bool HostJsonValue::GetBool(bool& out) const {
    if (mKind != eBool)
        return false;
    out = mbBool;
    return true;
}

bool HostJsonValue::GetNumber(double& out) const {
    if (mKind != eNumber)
        return false;
    out = mNumber;
    return true;
}

bool HostJsonValue::GetText(std::string& out) const {
    if (mKind != eString)
        return false;
    out = mText;
    return true;
}

// The result points into the member list, so it may dangle once members are added or removed.
const HostJsonValue* HostJsonValue::Find(const char* name) const {
    if (mKind != eObject || !name)
        return nullptr;
    for (const auto& member : mMembers) {
        if (member.first == name)
            return &member.second;
    }
    return nullptr;
}

void HostJsonValue::Set(const std::string& name, HostJsonValue value) {
    if (mKind != eObject)
        return;
    // An existing member is replaced where it stands and a new one goes to the end, so rewriting a
    // file keeps its order.
    for (auto& member : mMembers) {
        if (member.first == name) {
            member.second = std::move(value);
            return;
        }
    }
    mMembers.emplace_back(name, std::move(value));
}

void HostJsonValue::Append(HostJsonValue value) {
    if (mKind == eArray)
        mItems.push_back(std::move(value));
}

bool HostJsonValue::Remove(const char* name) {
    // Erases the first match only and keeps the order of the rest.
    for (auto it = mMembers.begin(); it != mMembers.end(); ++it) {
        if (it->first == name) {
            mMembers.erase(it);
            return true;
        }
    }
    return false;
}

bool ParseHostJson(const char* text, size_t size, HostJsonValue& out, std::string& error) {
    // The entries are positional. The integer and double slots are null because yajl sends every
    // number, as raw text, to the number callback when there is one.
    static const yajl_callbacks kCallbacks = {&HostJsonBuilder::OnNull,
                                              &HostJsonBuilder::OnBool,
                                              nullptr,
                                              nullptr,
                                              &HostJsonBuilder::OnNumber,
                                              &HostJsonBuilder::OnString,
                                              &HostJsonBuilder::OnStartMap,
                                              &HostJsonBuilder::OnKey,
                                              &HostJsonBuilder::OnEnd,
                                              &HostJsonBuilder::OnStartArray,
                                              &HostJsonBuilder::OnEnd};
    // Cleared first, so a failed parse leaves a null value and not the caller's old tree.
    out = HostJsonValue();
    HostJsonBuilder builder;
    yajl_handle parser = yajl_alloc(&kCallbacks, nullptr, &builder);
    if (!parser) {
        error = "out of memory";
        return false;
    }
    yajl_status status = yajl_parse(parser, reinterpret_cast<const unsigned char*>(text ? text : ""), text ? size : 0);
    // Signals the end of the input. A top-level number such as 42 could still gain digits until
    // then, and an unclosed container is only now an error.
    if (status == yajl_status_ok)
        status = yajl_complete_parse(parser);
    if (status != yajl_status_ok && builder.mError.empty()) {
        unsigned char* reason = yajl_get_error(parser, 0, nullptr, 0);
        builder.mError = reason ? reinterpret_cast<const char*>(reason) : "damaged";
        while (!builder.mError.empty() && (builder.mError.back() == '\n' || builder.mError.back() == ' '))
            builder.mError.pop_back();
        yajl_free_error(parser, reason);
    }
    yajl_free(parser);
    if (status == yajl_status_ok && !builder.mbHaveRoot)
        builder.mError = "no value";
    if (!builder.mError.empty()) {
        error = builder.mError;
        return false;
    }
    out = std::move(builder.mRoot);
    return true;
}

namespace {

void GenString(yajl_gen gen, const std::string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // Relies on the UTF-8 validation turned on in WriteHostJson. A refused string writes nothing,
    // so the second attempt below does not leave a duplicate.
    if (yajl_gen_string(gen, bytes, text.size()) != yajl_gen_invalid_string)
        return;
    // Not UTF-8: the bytes outside ASCII become '?' so that the file stays readable.
    std::string plain(text);
    for (char& c : plain) {
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '?';
    }
    yajl_gen_string(gen, reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
}

void GenValue(yajl_gen gen, const HostJsonValue& value) {
    bool flag = false;
    double number = 0.0;
    std::string text;
    switch (value.GetKind()) {
    case HostJsonValue::eNull:
        yajl_gen_null(gen);
        break;
    case HostJsonValue::eBool:
        value.GetBool(flag);
        yajl_gen_bool(gen, flag);
        break;
    case HostJsonValue::eNumber:
        value.GetNumber(number);
        // yajl refuses NaN and infinity, which would leave a member's key without a value.
        if (!std::isfinite(number))
            number = 0.0;
        // The bound is 2^53, below which a double holds every whole number exactly. So 3.0 is
        // written as 3, while 0.5 takes the double branch.
        if (std::fabs(number) < 9007199254740992.0 && number == std::floor(number))
            yajl_gen_integer(gen, static_cast<long long>(number));
        else
            yajl_gen_double(gen, number);
        break;
    case HostJsonValue::eString:
        value.GetText(text);
        GenString(gen, text);
        break;
    case HostJsonValue::eArray:
        yajl_gen_array_open(gen);
        for (const HostJsonValue& item : value.GetItems())
            GenValue(gen, item);
        yajl_gen_array_close(gen);
        break;
    case HostJsonValue::eObject:
        yajl_gen_map_open(gen);
        for (const auto& member : value.GetMembers()) {
            GenString(gen, member.first);
            GenValue(gen, member.second);
        }
        yajl_gen_map_close(gen);
        break;
    }
}

} // namespace

std::string WriteHostJson(const HostJsonValue& value) {
    // An empty result means failure, since even the shortest value writes at least one character.
    yajl_gen gen = yajl_gen_alloc(nullptr);
    if (!gen)
        return std::string();
    yajl_gen_config(gen, yajl_gen_validate_utf8, 1);
    GenValue(gen, value);
    const unsigned char* bytes = nullptr;
    size_t size = 0;
    std::string text;
    // The buffer belongs to the generator, so it must be copied before the generator is freed.
    if (yajl_gen_get_buf(gen, &bytes, &size) == yajl_gen_status_ok)
        text.assign(reinterpret_cast<const char*>(bytes), size);
    yajl_gen_free(gen);
    return text;
}

bool ReadHostJsonFile(const std::string& path, HostJsonValue& out, std::string& error) {
    out = HostJsonValue();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ENOENT ? "missing" : "cannot be opened";
        return false;
    }
    struct stat info;
    // The check is made on the open descriptor, so it describes the very file that is read. It
    // also comes before the buffer is allocated, which caps the memory used.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || size_t(info.st_size) > kHostJsonMaxFileSize) {
        close(fd);
        error = "not a regular file of at most " + std::to_string(kHostJsonMaxFileSize) + " bytes";
        return false;
    }
    std::string text(size_t(info.st_size), '\0');
    size_t done = 0;
    // read may return less than was asked for. If the file has shrunk since the size was taken,
    // the loop ends early and the buffer is cut to what arrived.
    while (done < text.size()) {
        const ssize_t got = read(fd, text.data() + done, text.size() - done);
        if (got <= 0)
            break;
        done += size_t(got);
    }
    close(fd);
    text.resize(done);
    return ParseHostJson(text.data(), text.size(), out, error);
}

bool WriteHostFileAtomically(const std::string& path, const void* bytes, size_t size) {
    // The temporary file sits beside the target because rename replaces a file atomically only
    // within one file system. mkstemp fills in the X characters in place, so temp then holds the
    // real name.
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    const auto* data = static_cast<const char*>(bytes);
    size_t done = 0;
    while (done < size) {
        const ssize_t put = write(fd, data + done, size - done);
        if (put <= 0)
            break;
        done += size_t(put);
    }
    // The data is flushed to disk before the rename, so that after a crash the path does not name
    // a file whose contents were never stored.
    const bool written = done == size && fchmod(fd, 0600) == 0 && fsync(fd) == 0;
    // The order matters: close runs in every case, and rename only when everything before it
    // succeeded. On failure the temporary file is removed.
    if (close(fd) != 0 || !written || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool WriteHostJsonFile(const std::string& path, const HostJsonValue& value) {
    const std::string text = WriteHostJson(value);
    // An empty text is a failed conversion, and stopping here keeps it from replacing a good file.
    return !text.empty() && WriteHostFileAtomically(path, text.data(), text.size());
}
