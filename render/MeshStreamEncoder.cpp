/*
 * Packs mesh arrays into coded byte blocks, writing fields through MeshBitWriter. Coordinates,
 * weights and directions become a PairStream and share EncodePairs, which plans bases and ranges
 * from the original values and then tries field widths by replaying the rebuilding in
 * SimulateComponent. Indices and positions have loops of their own with simpler groups. Where
 * values are quantised, the rebuilt value is carried from vertex to vertex, so entries must be
 * handled in stream order. The finished bits leave through AppendBlock, behind their byte count.
 */
#include "render/MeshStreamEncoder.h"

#include "animation/Dequantize.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "render/MeshStreamCoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265358979f;

// Counts the bits up to the highest set one: 0 needs 0 bits, 1 needs 1 and 5 needs 3. The bound is
// tested first because shifting a 32-bit value by 32 is undefined.
uint32_t BitsFor(uint32_t value) {
    uint32_t bits = 0;
    while (bits < 32 && (value >> bits) != 0)
        ++bits;
    return bits;
}

uint32_t FieldMask(uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

// The field whose symmetric delta within `range` lies nearest `needed`.
uint32_t QuantizeSymmetric(float needed, uint32_t width, float range) {
    if (width == 0 || !(range > 0.0f))
        return 0;
    const double mask = double(FieldMask(width));
    // Maps -range to field 0 and +range to the mask, then rounds. Width 7, range 1 and a needed
    // delta of 0.5 give 0.75 * 127 = 95.25, so field 95. The mask is odd, so a delta of exactly 0
    // falls between two fields.
    const double q = std::nearbyint((double(needed) / double(range) + 1.0) * 0.5 * mask);
    return uint32_t(std::clamp(q, 0.0, mask));
}

void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int32_t i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void AppendBlock(std::vector<uint8_t>& out, const MeshBitWriter& writer) {
    const std::vector<uint8_t> bytes = writer.GetBytes();
    AppendU32(out, uint32_t(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The two-value streams. Per vertex: the target values, whether the entry repeats the previous
// values (weights), and for directions the predicted base and whether the previous values are the
// better base. Azimuth differences (directions, value 0) are taken the short way round.
enum class StreamKind { eDirection, eCoordinate, eWeight };

// mpPredicted is borrowed, not copied, and is null except for directions, so Predicted may be
// called only for that kind.
struct PairStream {
    StreamKind mKind;
    std::vector<Vector2> mTargets;
    const float* mpPredicted = nullptr;

    float Difference(float target, float base, int32_t component) const {
        float d = target - base;
        // Target 3.1 and base -3.1 differ by 6.2, which becomes about -0.083. A rebuilt azimuth
        // may therefore run past pi, and an error measured with this same function still comes out
        // small.
        if (mKind == StreamKind::eDirection && component == 0) {
            if (d > kPi)
                d -= 2.0f * kPi;
            else if (d < -kPi)
                d += 2.0f * kPi;
        }
        return d;
    }
    float Component(const Vector2& v, int32_t c) const { return c == 0 ? v.x : v.y; }
    float Predicted(int32_t vertex, int32_t c) const { return mpPredicted[2 * vertex + c]; }
};

// Per entry of a group: repeat (weights) or base choice (directions: true = previous values).
struct EntryPlan {
    bool mRepeat = false;
    // Stays true for coordinates and weights, which keeps them off the predictions they do not
    // have.
    bool mFromPrevious = true;
};

// Rebuilds one component of a group's entries as the decoder will; answers the largest error.
float SimulateComponent(const PairStream& s, const std::vector<EntryPlan>& plans, int32_t first, int32_t c,
                        uint32_t width, float range, float previous, std::vector<uint32_t>* fields, float* last) {
    // previous is a copy, so a trial run leaves the caller's chain alone; the last rebuilt value
    // goes back only through last.
    float worst = 0.0f;
    for (size_t i = 0; i < plans.size(); ++i) {
        const int32_t vertex = first + int32_t(i);
        if (plans[i].mRepeat)
            continue;
        const float base = plans[i].mFromPrevious ? previous : s.Predicted(vertex, c);
        const float target = s.Component(s.mTargets[size_t(vertex)], c);
        const uint32_t q = QuantizeSymmetric(s.Difference(target, base, c), width, range);
        // Carrying the rebuilt value, not the target, makes the next delta also cover this entry's
        // rounding error.
        previous = base + DequantizeSymmetric(q, width, range);
        worst = std::max(worst, std::fabs(s.Difference(target, previous, c)));
        if (fields)
            fields->push_back(q);
    }
    *last = previous;
    return worst;
}

// The smallest range field whose value covers `need`; the all-ones field when none does.
uint32_t QuantizeRange(const MeshStreamHeader& header, float need) {
    const uint32_t mask = FieldMask(header.mRangeBits);
    if (!(need > 0.0f) || !(header.mRangeMax > 0.0f))
        return 0;
    // The estimate starts one field low so that rounding does not skip a smaller one that fits.
    // With 8 bits and a need of half the maximum, ceil(127.5) - 1 gives 127, and the loop climbs
    // from there.
    uint32_t q =
        uint32_t(std::min(double(mask), std::max(0.0, std::ceil(double(need) / header.mRangeMax * mask) - 1.0)));
    while (q < mask && DequantizeRange(q, header.mRangeBits, 0.0f, header.mRangeMax) < need)
        ++q;
    return q;
}

// Goes over the groups twice: first to fix the base of each entry and the range each group needs,
// then to search widths and write. Groups quantise their range against the largest need of the
// whole stream, so that must be known before the first one is written.
std::vector<uint8_t> EncodePairs(const PairStream& s, const MeshStreamEncoding& e) {
    const int32_t count = int32_t(s.mTargets.size());
    const uint32_t maxWidth = std::min<uint32_t>(e.mMaxWidth, 32);
    MeshStreamHeader header;
    header.mRangeBits = std::min<uint8_t>(e.mRangeBits, 32);
    header.mWidthBits1 = header.mWidthBits2 = uint8_t(BitsFor(maxWidth));
    // At least one bit, since a group size of 0 would keep the loops below from advancing.
    header.mRunBits = std::clamp<uint8_t>(e.mRunBits, 1, 16);
    const int32_t groupSize = int32_t(FieldMask(header.mRunBits));
    if (count > 0) {
        header.mFirst[0] = s.mTargets[0].x;
        header.mFirst[1] = s.mTargets[0].y;
    }

    // Plans and the ranges the groups need between the original values.
    std::vector<EntryPlan> plans(size_t(std::max(count, 1)));
    std::vector<float> needs;
    // Vertex 0 sits in the header, so groups start at 1. With 5 run bits and 100 vertices they
    // start at 1, 32, 63 and 94, the last holding 6.
    for (int32_t first = 1; first < count; first += groupSize) {
        float need = 0.0f;
        for (int32_t v = first; v < std::min(count, first + groupSize); ++v) {
            const Vector2 &t = s.mTargets[size_t(v)], &p = s.mTargets[size_t(v - 1)];
            EntryPlan& plan = plans[size_t(v)];
            float dPrev = std::max(std::fabs(s.Difference(t.x, p.x, 0)), std::fabs(s.Difference(t.y, p.y, 1)));
            if (s.mKind == StreamKind::eWeight && t == p)
                plan.mRepeat = true, dPrev = 0.0f;
            if (s.mKind == StreamKind::eDirection) {
                const float dPred = std::max(std::fabs(s.Difference(t.x, s.Predicted(v, 0), 0)),
                                             std::fabs(s.Difference(t.y, s.Predicted(v, 1), 1)));
                plan.mFromPrevious = dPrev <= dPred;
                dPrev = std::min(dPrev, dPred);
            }
            need = std::max(need, dPrev);
        }
        needs.push_back(need);
    }
    header.mRangeMax = needs.empty() ? 0.0f : *std::max_element(needs.begin(), needs.end());

    MeshBitWriter bits;
    float previous[2] = {header.mFirst[0], header.mFirst[1]};
    for (int32_t first = 1, group = 0; first < count; first += groupSize, ++group) {
        const int32_t run = std::min(groupSize, count - first);
        const std::vector<EntryPlan> groupPlans(plans.begin() + first, plans.begin() + first + run);
        // The range: the smallest quantised value that covers the need, else a raw float; a range
        // that leaves errors above the tolerance at the widest field is widened once. Widths are
        // chosen against the range as the reader will have it.
        float need = needs[size_t(group)];
        float range = 0.0f;
        uint32_t q = 0;
        bool quantised = false;
        uint32_t widths[2];
        for (int32_t attempt = 0; attempt < 2; ++attempt) {
            q = QuantizeRange(header, need);
            quantised = DequantizeRange(q, header.mRangeBits, 0.0f, header.mRangeMax) >= need;
            range = quantised ? DequantizeRange(q, header.mRangeBits, 0.0f, header.mRangeMax) : need;
            bool met = true;
            for (int32_t c = 0; c < 2; ++c) {
                float last;
                widths[c] = maxWidth;
                for (uint32_t w = 0; w <= maxWidth; ++w) {
                    if (SimulateComponent(s, groupPlans, first, c, w, range, previous[c], nullptr, &last) <=
                        e.mTolerance) {
                        widths[c] = w;
                        break;
                    }
                    met = met && w < maxWidth;
                }
            }
            if (met)
                break;
            // The needs came from original values but the deltas start at rebuilt ones, so one may
            // fall just outside the range and be cut. A need of 1 with tolerance 1e-5 becomes
            // 1.015635. After the second try the widest field stands, even if the tolerance is
            // still missed.
            need = need * (1.0f + 1.0f / 64.0f) + e.mTolerance;
        }
        bits.Write(quantised ? 1u : 0u, 1);
        if (quantised)
            bits.Write(q, header.mRangeBits);
        else
            bits.WriteFloat(range);
        bits.Write(widths[0], header.mWidthBits1);
        bits.Write(widths[1], header.mWidthBits2);
        bits.Write(uint32_t(run), header.mRunBits);

        std::vector<uint32_t> fields[2];
        // The final run records the fields and moves previous on, so the next group starts from
        // this group's last rebuilt values.
        for (int32_t c = 0; c < 2; ++c)
            SimulateComponent(s, groupPlans, first, c, widths[c], range, previous[c], &fields[c], &previous[c]);
        size_t coded = 0;
        for (const EntryPlan& plan : groupPlans) {
            if (s.mKind == StreamKind::eWeight)
                bits.Write(plan.mRepeat ? 1u : 0u, 1);
            if (s.mKind == StreamKind::eDirection)
                bits.Write(plan.mFromPrevious ? 1u : 0u, 1);
            if (plan.mRepeat)
                continue;
            bits.Write(fields[0][coded], widths[0]);
            bits.Write(fields[1][coded], widths[1]);
            ++coded;
        }
    }

    std::vector<uint8_t> out(MeshStreamHeader::kByteSize);
    header.ToBytes(out.data());
    AppendBlock(out, bits);
    return out;
}

} // namespace

// Adds a byte only when a bit falls past the end, so fields may straddle bytes. Writing 5 in 3
// bits and then 1 in 1 bit leaves a first byte of 13.
void MeshBitWriter::Write(uint32_t value, uint32_t width) {
    for (uint32_t i = 0; i < width && i < 32; ++i, ++mBitCount) {
        if (mBitCount / 8 >= mBytes.size())
            mBytes.push_back(0);
        if ((value >> i) & 1u)
            mBytes[size_t(mBitCount / 8)] |= uint8_t(1u << (mBitCount % 8));
    }
}

void MeshBitWriter::WriteFloat(float value) {
    uint32_t word;
    memcpy(&word, &value, 4);
    Write(word, 32);
}

std::vector<uint8_t> MeshBitWriter::GetBytes() const {
    std::vector<uint8_t> bytes = mBytes;
    bytes.resize((bytes.size() + 3) & ~size_t(3), 0);
    return bytes;
}

std::vector<uint8_t> EncodeMeshIndices(const uint16_t* indices, int32_t count) {
    if (count <= 0)
        return {};
    MeshBitWriter bits;
    int32_t i = 1;
    while (i < count) {
        // The cast to int16_t takes the step modulo 2^16: from 65535 to 0 is +1, not -65535.
        auto step = [&](int32_t k) { return int32_t(int16_t(uint16_t(indices[k] - indices[k - 1]))); };
        const uint32_t width = BitsFor(uint32_t(std::abs(step(i))));
        if (width > 15)
            return {};
        int32_t run = 1;
        // The first step fixes the width and later ones join while they fit. Indices 0, 1, 2, 1, 9
        // have steps 1, 1, -1 and 8, giving a group of three at width 1, then one entry at width
        // 4.
        while (run < 127 && i + run < count && BitsFor(uint32_t(std::abs(step(i + run)))) <= width)
            ++run;
        bits.Write(width, 4);
        bits.Write(uint32_t(run), 7);
        for (int32_t k = i; k < i + run; ++k) {
            bits.Write(step(k) < 0 ? 1u : 0u, 1);
            bits.Write(uint32_t(std::abs(step(k))), width);
        }
        i += run;
    }
    std::vector<uint8_t> out = {uint8_t(indices[0]), uint8_t(indices[0] >> 8)};
    AppendBlock(out, bits);
    return out;
}

std::vector<uint8_t> EncodeMeshPositions(const float* positions, int32_t count, uint32_t width) {
    width = std::min<uint32_t>(width, 7);
    constexpr uint32_t kRunBits = 4;
    constexpr int32_t kBlock = 15;
    MeshBitWriter bits;
    bits.Write(0, 4); // ranges are raw floats
    for (int32_t c = 0; c < 3; ++c)
        bits.Write(3, 3);
    bits.Write(kRunBits, 4);
    bits.WriteFloat(0.0f);
    bits.WriteFloat(0.0f);
    float rebuilt[3] = {0.0f, 0.0f, 0.0f};
    for (int32_t first = 0; first < count; first += kBlock) {
        const int32_t run = std::min(kBlock, count - first);
        float need = 0.0f;
        bool moves[3] = {false, false, false};
        for (int32_t v = first; v < first + run; ++v) {
            for (int32_t c = 0; c < 3; ++c) {
                // The first vertex of a block is measured from the rebuilt value, already known
                // here; later ones use their original neighbour, because their rebuilt values
                // depend on the range being chosen.
                const float before = v == first ? rebuilt[c] : positions[3 * (v - 1) + c];
                const float d = std::fabs(positions[3 * v + c] - before);
                need = std::max(need, d);
                moves[c] = moves[c] || d > 0.0f;
            }
        }
        // Room for the rebuilt values' own error.
        const float range = width > 0 ? need * (1.0f + 2.0f / float(FieldMask(width))) : 0.0f;
        uint32_t widths[3];
        for (int32_t c = 0; c < 3; ++c)
            widths[c] = moves[c] ? width : 0;
        bits.Write(0, 1);
        bits.WriteFloat(range);
        for (uint32_t w : widths)
            bits.Write(w, 3);
        bits.Write(uint32_t(run), kRunBits);
        for (int32_t v = first; v < first + run; ++v) {
            const float* p = positions + 3 * v;
            // Vertex 0 compares with the origin, where rebuilt starts. The memcmp is bitwise, so
            // 0.0 and -0.0 differ and cost a coded entry.
            const bool repeat = v > 0 ? memcmp(p, p - 3, 12) == 0 : (p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f);
            bits.Write(repeat ? 1u : 0u, 1);
            if (repeat)
                continue;
            for (int32_t c = 0; c < 3; ++c) {
                const uint32_t q = QuantizeSymmetric(p[c] - rebuilt[c], widths[c], range);
                bits.Write(q, widths[c]);
                rebuilt[c] += DequantizeSymmetric(q, widths[c], range);
            }
        }
    }
    std::vector<uint8_t> out;
    AppendBlock(out, bits);
    return out;
}

std::vector<uint8_t> EncodeMeshCoordinates(const float* coordinates, int32_t count,
                                           const MeshStreamEncoding& encoding) {
    PairStream s{StreamKind::eCoordinate, {}, nullptr};
    for (int32_t v = 0; v < count; ++v)
        s.mTargets.push_back({coordinates[2 * v], coordinates[2 * v + 1]});
    return EncodePairs(s, encoding);
}

std::vector<uint8_t> EncodeMeshWeights(const float* weights, int32_t count, const MeshStreamEncoding& encoding) {
    PairStream s{StreamKind::eWeight, {}, nullptr};
    for (int32_t v = 0; v < count; ++v)
        s.mTargets.push_back({weights[2 * v], weights[2 * v + 1]});
    return EncodePairs(s, encoding);
}

std::vector<uint8_t> EncodeMeshDirections(const float* directions, const float* predictedAngles, int32_t count,
                                          const MeshStreamEncoding& encoding) {
    // Targets hold azimuth in x and inclination in y, the order of predictedAngles, which must
    // have 2 * count floats.
    PairStream s{StreamKind::eDirection, {}, predictedAngles};
    for (int32_t v = 0; v < count; ++v)
        s.mTargets.push_back(AnglesFromDirection({directions[3 * v], directions[3 * v + 1], directions[3 * v + 2]}));
    return EncodePairs(s, encoding);
}
