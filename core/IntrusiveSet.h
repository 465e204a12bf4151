#pragma once
// Ordered intrusive sets: the element carries its own tree links (a hook per tag, so one object can
// sit in several sets), and the set never allocates or owns. A hook unlinks itself when its owner
// is destroyed, so a dead element never stays in a set; the sets therefore keep no element count.
//     struct TagFooSet;
//     struct Foo : IntrusiveSetHook<TagFooSet> { uint32_t mKey; };
//     IntrusiveMultiset<Foo, TagFooSet, FooKeyOf> set; // FooKeyOf: boost key_of_value functor
// Element headers include only core/IntrusiveSetHook.h; this header is for the units that keep sets.
#include "core/IntrusiveSetHook.h"

#include <boost/intrusive/set.hpp>

#include <new>

template <bool kCompact>
using IntrusiveSetTreeHook =
    boost::intrusive::set_member_hook<boost::intrusive::link_mode<boost::intrusive::auto_unlink>,
                                      boost::intrusive::optimize_size<kCompact>>;

// Element to tree hook and back, for boost::intrusive::function_hook.
template <class T, class Tag, bool kCompact>
struct IntrusiveSetHookOf {
    using Hook = IntrusiveSetHook<Tag, kCompact>;
    using hook_type = IntrusiveSetTreeHook<kCompact>;
    using hook_ptr = hook_type*;
    using const_hook_ptr = const hook_type*;
    using value_type = T;
    using pointer = T*;
    using const_pointer = const T*;
    static_assert(sizeof(hook_type) <= Hook::kWords * sizeof(void*) && alignof(hook_type) <= alignof(Hook),
                  "the hook's room holds the tree hook");

    static hook_ptr to_hook_ptr(T& value) {
        return std::launder(static_cast<hook_ptr>(static_cast<Hook&>(value).HookRoom()));
    }
    static const_hook_ptr to_hook_ptr(const T& value) {
        return std::launder(static_cast<const_hook_ptr>(static_cast<const Hook&>(value).HookRoom()));
    }
    static pointer to_value_ptr(hook_ptr hook) { return static_cast<pointer>(Hook::FromHookRoom(hook)); }
    static const_pointer to_value_ptr(const_hook_ptr hook) {
        return static_cast<const_pointer>(Hook::FromHookRoom(hook));
    }
};

// Equal keys are allowed; insert puts a new element after those with the same key.
template <class T, class Tag, class KeyOfValue, bool kCompact = false>
using IntrusiveMultiset =
    boost::intrusive::multiset<T, boost::intrusive::function_hook<IntrusiveSetHookOf<T, Tag, kCompact>>,
                               boost::intrusive::constant_time_size<false>, boost::intrusive::key_of_value<KeyOfValue>>;

// Keys are unique; insert of an equal key fails and leaves the set as it was.
template <class T, class Tag, class KeyOfValue, bool kCompact = false>
using IntrusiveSet =
    boost::intrusive::set<T, boost::intrusive::function_hook<IntrusiveSetHookOf<T, Tag, kCompact>>,
                          boost::intrusive::constant_time_size<false>, boost::intrusive::key_of_value<KeyOfValue>>;

template <class Set, size_t kWords>
IntrusiveSetRoom<Set, kWords>::IntrusiveSetRoom() {
    static_assert(sizeof(Set) <= sizeof(mRoom) && alignof(Set) <= alignof(IntrusiveSetRoom), "room for the set");
    ::new (static_cast<void*>(mRoom)) Set();
}
template <class Set, size_t kWords>
IntrusiveSetRoom<Set, kWords>::~IntrusiveSetRoom() {
    Get().~Set();
}
template <class Set, size_t kWords>
Set& IntrusiveSetRoom<Set, kWords>::Get() {
    return *std::launder(reinterpret_cast<Set*>(mRoom));
}
template <class Set, size_t kWords>
const Set& IntrusiveSetRoom<Set, kWords>::Get() const {
    return *std::launder(reinterpret_cast<const Set*>(mRoom));
}
