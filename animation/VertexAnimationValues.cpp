/*
 * Blends arrays of vertex vectors between animation keys: the linear forms change their first
 * argument in place through LerpInto, while the cubic form builds a new sample with as many
 * elements as p1.
 */
#include "animation/VertexAnimationValues.h"

#include <cstring>

void InterpolateVertexPositions(K3PositionSample& result, const K3PositionSample& b, float u) { result.LerpInto(b, u); }

void InterpolateVertexNormals(K3NormalSample& result, const K3NormalSample& b, float u) { result.LerpInto(b, u); }

namespace {

// Element i of a sample, or the fallback where the sample has none.
Vector3 ElementOr(const Vector3* elements, int32_t count, int32_t i, const Vector3& fallback) {
    return i < count ? elements[i] : fallback;
}

} // namespace

template <class Sample>
Sample VertexSampleCubic(const Sample& p0, const Sample& p1, const Sample& p2, const Sample& p3, float u,
                         bool normalise) {
    u = ClampUnit(u);
    Sample result;
    const int32_t n = p1.GetCount();
    K3VertexSampleDataBase* block = result.GetWritableData();
    // An empty p1 ends here, even when the other samples have elements.
    if (!block || !K3VertexSampleDataBase::Resize(block, n) || n == 0)
        return result;
    auto* out = reinterpret_cast<Vector3*>(block->mpData);
    const Vector3* e1 = p1.GetElements();
    for (int32_t i = 0; i < n; ++i) {
        const Vector3 b = e1[i];
        const Vector3 a = ElementOr(p0.GetElements(), p0.GetCount(), i, b);
        const Vector3 c = ElementOr(p2.GetElements(), p2.GetCount(), i, b);
        // Falls back to c, not b: with b = 1, c = 3 and no element in p3, the curve runs through
        // 1, 3, 3.
        const Vector3 d = ElementOr(p3.GetElements(), p3.GetCount(), i, c);
        out[i] = Vector3{CatmullRom(a.x, b.x, c.x, d.x, u), CatmullRom(a.y, b.y, c.y, d.y, u),
                         CatmullRom(a.z, b.z, c.z, d.z, u)};
    }
    // Component-wise blending shortens unit vectors: midway from (1,0,0) to (0,1,0), with a = b
    // and d = c, gives (0.5,0.5,0), length about 0.71.
    if (normalise)
        K3VertexSampleDataBase::Normalize(block);
    return result;
}

// The template body is visible only in this source, so another sample type needs its own
// instantiation here.
template K3PositionSample VertexSampleCubic(const K3PositionSample&, const K3PositionSample&, const K3PositionSample&,
                                            const K3PositionSample&, float, bool);
template K3NormalSample VertexSampleCubic(const K3NormalSample&, const K3NormalSample&, const K3NormalSample&,
                                          const K3NormalSample&, float, bool);
