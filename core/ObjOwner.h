#pragma once
#include "core/Symbol.h"
#include "core/TypeDescriptionFwd.h"

#include <cstdint>
#include <type_traits>

// One attachment of an ObjOwner: a named, typed object that the record owns. A record is identified
// by (type, name): one name may carry objects of several types. Records come from the shared size
// pool that fits them.
struct ObjData {
    ObjData* mpPrev = nullptr; // toward the first record
    ObjData* mpNext = nullptr; // toward the last record
    Symbol mName;
    TypeDescription* mpType = nullptr;
    void* mpObject = nullptr;                       // owned; may be null
    void (*mpDeleteObject)(void* object) = nullptr; // deletes an object of the record's type
};

// Named, typed attachments that modules create on demand and that die with their owner (scene
// nodes, playback controllers, dialog instances, cameras). Records are appended in order and, until
// the owner dies, stay; the owner deletes them newest first, before its own base parts.
// Main thread only; the record pool locks by itself.
class ObjOwner {
public:
    ObjOwner() = default;
    // A copy is another owner: it starts without attachments.
    ObjOwner(const ObjOwner&) {}
    ObjOwner& operator=(const ObjOwner&) { return *this; }
    virtual ~ObjOwner() { DeleteAllObjData(); }

    // The object of the first record of T's type with that name that holds one. A record with a
    // null object counts as absent; then, with create, a new T is attached (a type that cannot be
    // default-constructed gives null), into the first emptied record of that kind when there is one,
    // so that a kind keeps one record; else null.
    template <class T>
    T* GetObjData(const Symbol& name, bool create);
    // Attaches the object (ownership passes) after the last record, without looking for an existing
    // record of that type and name. Null (and the object deleted) when no record can be had.
    template <class T>
    T* AddObjData(T* object, const Symbol& name);
    // AddObjData under the Symbol of "anon" and the object's address.
    template <class T>
    T* AddAnonymousObjData(T* object);

    // Removes every record, newest first, deleting its object.
    void DeleteAllObjData();

    int32_t GetObjDataCount() const { return mCount; }
    ObjData* GetFirstObjData() const { return mpFirst; }
    ObjData* GetLastObjData() const { return mpLast; }
    // The first record of that type and name, whatever its object; null when there is none.
    ObjData* FindObjData(TypeDescription* type, const Symbol& name) const;
    // The first record of that type and name that holds an object; null when none does. `empty`
    // (when given) receives the first record of that kind without an object, or null.
    ObjData* FindFilledObjData(TypeDescription* type, const Symbol& name, ObjData** empty = nullptr) const;
    // Appends a record; null when the pool cannot give one (the object is then left to the caller).
    ObjData* LinkObjData(void* object, TypeDescription* type, const Symbol& name, void (*deleteObject)(void*));
    static Symbol AnonymousName(const void* object);

private:
    template <class T>
    static void DeleteTyped(void* object) {
        delete static_cast<T*>(object);
    }

    int32_t mCount = 0;
    ObjData* mpFirst = nullptr;
    ObjData* mpLast = nullptr;
};

template <class T>
T* ObjOwner::GetObjData(const Symbol& name, bool create) {
    ObjData* empty = nullptr;
    if (ObjData* record = FindFilledObjData(GetTypeDescription<T>(), name, create ? &empty : nullptr))
        return static_cast<T*>(record->mpObject);
    if (!create)
        return nullptr;
    if constexpr (std::is_default_constructible_v<T>) {
        if (!empty)
            return AddObjData<T>(new T(), name);
        T* object = new T();
        empty->mpObject = object;
        empty->mpDeleteObject = &DeleteTyped<T>;
        return object;
    } else {
        return nullptr;
    }
}

template <class T>
T* ObjOwner::AddObjData(T* object, const Symbol& name) {
    if (LinkObjData(object, GetTypeDescription<T>(), name, &DeleteTyped<T>))
        return object;
    delete object;
    return nullptr;
}

template <class T>
T* ObjOwner::AddAnonymousObjData(T* object) {
    return AddObjData<T>(object, AnonymousName(object));
}
