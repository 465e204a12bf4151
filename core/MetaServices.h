#pragma once
#include "core/ServiceGroup.h"

class String;
class TypeDescription;

// What core's containers and text buffers ask of the reflection layer. Least behaviour: no
// descriptions and no key texts, as before the type registry exists.
class MetaServices : public ServiceGroup<MetaServices> {
public:
    static constexpr const char* kGroupName = "MetaServices";
    static constexpr const char* kProvider = "meta";

    // The description of TextBuffer::Line; null when there is none.
    virtual TypeDescription* GetTextBufferLineDescription() { return nullptr; }
    // Text of a container key for element names, through the key type's to-text operation; empty
    // when there is none.
    virtual String KeyToText(const void* key, TypeDescription* keyDescription);
};
