#pragma once
// The value rules of vertex samples (position and normal arrays), which the keyed, compressed and
// single value families put into their common evaluation:
//   Blend(a, b, u)   starts as a (shared); when u is above 0.999999 and a is empty it shares b;
//                    otherwise each element i of b moves a's element toward it by u (a first grows
//                    with zeroed elements to b's count). Normals are not renormalised.
//   Cubic            a per-element uniform Catmull-Rom over the four control samples (elements a
//                    control sample lacks are taken from p1), into a private block; normals are
//                    then normalised.
//   ScaleAdditive    none: additive arrays pass unscaled.
//   Zero, Default    the empty sample.
#include "animation/Interpolation.h"
#include "animation/K3VertexSampleData.h"

// The linear rule in place: result moves toward b by u.
void InterpolateVertexPositions(K3PositionSample& result, const K3PositionSample& b, float u);
void InterpolateVertexNormals(K3NormalSample& result, const K3NormalSample& b, float u);

// The per-element cubic of four samples at u (clamped to [0, 1]), optionally normalised.
template <class Sample>
Sample VertexSampleCubic(const Sample& p0, const Sample& p1, const Sample& p2, const Sample& p3, float u,
                         bool normalise);
extern template K3PositionSample VertexSampleCubic(const K3PositionSample&, const K3PositionSample&,
                                                   const K3PositionSample&, const K3PositionSample&, float, bool);
extern template K3NormalSample VertexSampleCubic(const K3NormalSample&, const K3NormalSample&, const K3NormalSample&,
                                                 const K3NormalSample&, float, bool);

template <>
struct AnimatedValueTraits<K3PositionSample> {
    static K3PositionSample Default() { return {}; }
    static K3PositionSample Zero() { return {}; }
    static K3PositionSample Blend(const K3PositionSample& a, const K3PositionSample& b, float u) {
        K3PositionSample result(a);
        InterpolateVertexPositions(result, b, u);
        return result;
    }
    static K3PositionSample Cubic(const K3PositionSample& p0, const K3PositionSample& p1, const K3PositionSample& p2,
                                  const K3PositionSample& p3, float u) {
        return VertexSampleCubic(p0, p1, p2, p3, u, false);
    }
    static K3PositionSample ScaleAdditive(const K3PositionSample& v, float) { return v; }
};

template <>
struct AnimatedValueTraits<K3NormalSample> {
    static K3NormalSample Default() { return {}; }
    static K3NormalSample Zero() { return {}; }
    static K3NormalSample Blend(const K3NormalSample& a, const K3NormalSample& b, float u) {
        K3NormalSample result(a);
        InterpolateVertexNormals(result, b, u);
        return result;
    }
    static K3NormalSample Cubic(const K3NormalSample& p0, const K3NormalSample& p1, const K3NormalSample& p2,
                                const K3NormalSample& p3, float u) {
        return VertexSampleCubic(p0, p1, p2, p3, u, true);
    }
    static K3NormalSample ScaleAdditive(const K3NormalSample& v, float) { return v; }
};
