#pragma once
// The vertex stream kinds an effect pass consumes: bit k of "mStreamFlags" for stream kind k.
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

#include <cstdint>

struct K3VertexDeclaration {
    uint32_t mStreamFlags = 0;

    // Kinds outside 0..31 change nothing.
    void AddStream(int32_t kind) {
        if (kind >= 0 && kind < 32)
            mStreamFlags |= 1u << kind;
    }
    void RemoveStream(int32_t kind) {
        if (kind >= 0 && kind < 32)
            mStreamFlags &= ~(1u << kind);
    }
    bool HasStream(int32_t kind) const { return kind >= 0 && kind < 32 && (mStreamFlags >> kind) & 1u; }

    friend bool operator==(const K3VertexDeclaration&, const K3VertexDeclaration&) = default;
};

QV_TYPE_NAME(K3VertexDeclaration, "K3VertexDeclaration");
// One member "mStreamFlags" (unsigned int).
QV_DECLARE_TYPE_DESCRIPTION(K3VertexDeclaration);
