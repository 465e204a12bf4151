#pragma once
// CPU vertex lighting: the settled ("baked") lights of a mesh, evaluated once per vertex and stored
// as a colour byte per channel, so that the per-draw effects only handle the lights still changing.
//
// The kernels work on plain inputs. The mesh render object's glue locks its buffers, fills one
// VertexLightingBlock per triangle set through its lights interface (light class 1) and hands both
// to RelightTriangleSet; afterwards it gives that set's lights interface the vertex-colour scale
// kLitColorScale, which undoes the 63/255 of the stored bytes.
//
// A lit byte holds 63/255 of the lit value in units of 1/255: values up to about four times full
// intensity survive.
#include <cstdint>

struct VertexLightingBlock;

// The vertex-colour scale a lit triangle set draws with (the fourth component leaves alpha alone).
constexpr float kLitColorScale[4] = {4.0f, 4.0f, 4.0f, 0.0f};
// A signed-byte normal component times this is its float value (127 gives 1).
constexpr float kS8NormalScale = 0.007874016f;
// The colour bytes (r, g, b, a) of a vertex when the mesh has no colour stream.
constexpr uint8_t kNoVertexColor[4] = {0, 0, 0, 255};

// One lit colour channel: t = trunc(255 × lit) + input; the byte is 63 × t / 255 (integer,
// toward zero) clamped to 0..255. The conversion saturates and NaN counts as 0.
uint8_t LitColorByte(float lit, uint8_t input);

// The lit colour of one vertex (position and normal in object space): the block's SH terms c0 to c3
// plus its four slot lights, each with distance attenuation and wrap-around facing; red, green and
// blue go through LitColorByte with the input bytes, alpha is the input alpha. A light exactly at
// the vertex counts as 1e-10 away (its direction is then zero).
// LightVertex evaluates the four slots at once in SIMD lanes where the processor has them (an
// approximate reciprocal square root refined by one Newton step); LightVertexScalar is the plain
// path. Both stay within one unit per byte of an exact evaluation.
void LightVertex(uint8_t out[4], const float position[3], const float normal[3], const uint8_t color[4],
                 const VertexLightingBlock& block);
void LightVertexScalar(uint8_t out[4], const float position[3], const float normal[3], const uint8_t color[4],
                       const VertexLightingBlock& block);

// The vertex streams of one mesh, as its locked buffers give them. Strides are in bytes; every
// pointer already points at its component in vertex 0. Positions and normals are three floats, or
// for normals three signed bytes when mbNormalsS8 is set. Without colours every vertex reads
// kNoVertexColor. mpLit receives 4 bytes per vertex, mVertexCount vertices.
struct VertexLightingStreams {
    const uint16_t* mpIndices = nullptr;
    int32_t mIndexCount = 0;
    int32_t mVertexCount = 0;
    const uint8_t* mpPositions = nullptr;
    int32_t mPositionStride = 0;
    const uint8_t* mpNormals = nullptr;
    int32_t mNormalStride = 0;
    bool mbNormalsS8 = false;
    const uint8_t* mpColors = nullptr; // null: kNoVertexColor
    int32_t mColorStride = 0;
    uint8_t* mpLit = nullptr;
};

// Lights every vertex referenced by the triangles [startIndex / 3 ...] of a triangle list: index
// positions startIndex .. startIndex + 3 × primitiveCount − 1. A vertex shared by several triangles
// is written each time with the same value. A triangle whose index positions run past mIndexCount,
// or with an index not below mVertexCount, is skipped whole (its vertices are not written by it).
// Answers the number of triangles skipped: all of them, with nothing written, when indices,
// positions, normals or the output are missing; 0 for a count that is not positive.
int32_t RelightTriangleSet(const VertexLightingStreams& streams, int32_t startIndex, int32_t primitiveCount,
                           const VertexLightingBlock& block);
