#pragma once
#include "core/String.h"
#include "core/Symbol.h"

#include <boost/intrusive/set.hpp>

#include <cstdint>

// A device folder's file index: an intrusive red-black tree from the Symbol of a file name (ASCII
// letters folded, so lookups ignore case) to the file's real path. One entry per key; the first
// path entered for a key stays until the key is erased.
class DirectoryIndex {
public:
    DirectoryIndex() = default;
    DirectoryIndex(const DirectoryIndex&) = delete;
    DirectoryIndex& operator=(const DirectoryIndex&) = delete;
    ~DirectoryIndex() { Clear(); }

    // The indexed path, or null.
    const String* Find(Symbol key) const {
        auto it = mSet.find(key);
        return it == mSet.end() ? nullptr : &it->mPath;
    }
    // False when the key is indexed already (the old path stays) or memory ran out.
    bool Insert(Symbol key, const String& path) {
        if (mSet.find(key) != mSet.end())
            return false;
        Entry* entry = new (std::nothrow) Entry{};
        if (!entry)
            return false;
        entry->mKey = key;
        entry->mPath = path;
        mSet.insert(*entry);
        return true;
    }
    bool Erase(Symbol key) { return mSet.erase_and_dispose(key, Disposer()) != 0; }
    void Clear() { mSet.clear_and_dispose(Disposer()); }
    int32_t GetCount() const { return int32_t(mSet.size()); }

private:
    struct Entry : boost::intrusive::set_base_hook<boost::intrusive::optimize_size<true>> {
        Symbol mKey;
        String mPath;
    };
    struct KeyOf {
        using type = Symbol;
        const Symbol& operator()(const Entry& entry) const { return entry.mKey; }
    };
    struct Disposer {
        void operator()(Entry* entry) const { delete entry; }
    };
    using Set =
        boost::intrusive::set<Entry, boost::intrusive::key_of_value<KeyOf>, boost::intrusive::constant_time_size<true>>;

    Set mSet;
};
