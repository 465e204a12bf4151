#pragma once
// Ordered intrusive sets: the element carries its own tree links (a hook per tag, so one object can
// sit in several sets), and the set never allocates or owns. A hook unlinks itself when its owner
// is destroyed, so a dead element never stays in a set; the sets therefore keep no element count.
//     struct TagFooSet;
//     struct Foo : IntrusiveSetHook<TagFooSet> { uint32_t mKey; };
//     IntrusiveMultiset<Foo, TagFooSet, FooKeyOf> set; // FooKeyOf: boost key_of_value functor
#include <boost/intrusive/set.hpp>

template <class Tag>
using IntrusiveSetHook = boost::intrusive::set_base_hook<boost::intrusive::tag<Tag>,
                                                         boost::intrusive::link_mode<boost::intrusive::auto_unlink>>;

// Equal keys are allowed; insert puts a new element after those with the same key.
template <class T, class Tag, class KeyOfValue>
using IntrusiveMultiset =
    boost::intrusive::multiset<T, boost::intrusive::base_hook<IntrusiveSetHook<Tag>>,
                               boost::intrusive::constant_time_size<false>, boost::intrusive::key_of_value<KeyOfValue>>;

// Keys are unique; insert of an equal key fails and leaves the set as it was.
template <class T, class Tag, class KeyOfValue>
using IntrusiveSet =
    boost::intrusive::set<T, boost::intrusive::base_hook<IntrusiveSetHook<Tag>>,
                          boost::intrusive::constant_time_size<false>, boost::intrusive::key_of_value<KeyOfValue>>;
