/*
 * Mix walks a priority-sorted entry list from the top. ComputeEntry turns an entry into a Pose,
 * CombineLayer merges the non-additive poses of one priority into a layer, and the finished layers
 * are then blended from the lowest one kept up to the highest. Additive transforms are composed
 * during the same walk, scaled by a per-bone pass factor that higher priorities have already
 * reduced. Results go into the caller's Pose, whose earlier contents partly survive when there are
 * no entries or just one.
 */
#pragma once
// A scalar, one-bone-at-a-time statement of the pose mixer's blend over arrays of Transform, for the
// tests (the engine's four-lane blend must agree within 1e-4) and as the benchmark's anchor. Entries
// here are constant poses: each bone's absolute transform or additive transform, per-bone weights
// and its controller's priority, mixer contribution and additive mix.
#include "core/Quaternion.h"
#include "core/Transform.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace pose_reference {

struct Entry {
    // Entries with equal priority share a layer; a higher number is nearer the top.
    int32_t mPriority = 0;
    float mMixerContribution = 1.0f;
    float mAdditiveMix = 1.0f;
    bool mbAdditive = false;
    std::vector<int32_t> mBones;    // pose bone per value bone
    std::vector<Transform> mValues; // per value bone
    // Indexed by pose bone, unlike mValues, so it needs one element for every bone of the output
    // pose.
    std::vector<float> mWeights;    // per pose bone
};

struct Pose {
    std::vector<Transform> mAbsolute, mAdditive;
    std::vector<float> mContribution, mPass;
    // Coded as in StateOf: 0 nothing written, 1 full, 2 partial.
    int32_t mCoverage = 0;
    // The same code applied to mPass: 1 means it is one throughout, 0 that it is zero throughout,
    // 2 a mixture.
    int32_t mPassState = 1;

    explicit Pose(int32_t bones)
        : mAbsolute(size_t(bones)), mAdditive(size_t(bones)), mContribution(size_t(bones), 0.0f),
          mPass(size_t(bones), 1.0f) {}
    int32_t Bones() const { return int32_t(mAbsolute.size()); }
};

// Classifies a sum of per-bone values that lie between 0 and 1. With 8 bones, 8 gives 1 (full), 3
// gives 2 (partial) and 0 gives 0.
inline int32_t StateOf(float sum, int32_t bones) { return sum >= float(bones) - 1e-6f ? 1 : (sum > 1e-6f ? 2 : 0); }
// The floor keeps a bone without contribution finite: 0 * Recip(0) is 0, not NaN.
inline float Recip(float x) { return 1.0f / (x > 1e-6f ? x : 1e-6f); }
inline Quaternion Unit(Quaternion q) {
    const float s = 1.0f / std::sqrt(std::fmax(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1e-6f));
    return {q.x * s, q.y * s, q.z * s, q.w * s};
}
// Expects a unit q, since the conjugate stands in for the inverse.
inline Vector3 Rotate(const Quaternion& q, const Vector3& v) {
    const Quaternion p = q * Quaternion{v.x, v.y, v.z, 0.0f} * Conjugate(q);
    return {p.x, p.y, p.z};
}

// What a constant pose value writes for contributions c.
inline void ComputeEntry(const Entry& e, const std::vector<float>& c, Pose& pose) {
    float sum = 0.0f;
    for (size_t i = 0; i < e.mBones.size(); ++i) {
        const int32_t b = e.mBones[i];
        // A negative index marks a value whose bone the pose lacks; it must be skipped before it
        // is used as an index.
        if (b < 0)
            continue;
        const Transform& v = e.mValues[i];
        if (e.mbAdditive) {
            Quaternion q;
            // Additive values are scaled here, by slerp from identity: with c at 0.5, a turn of 60
            // degrees becomes 30 and a translation of 2 becomes 1.
            Quaternion::Slerp(q, Quaternion::Identity, v.mRot, c[size_t(b)]);
            pose.mAdditive[size_t(b)] = {
                q, {v.mTrans.x * c[size_t(b)], v.mTrans.y * c[size_t(b)], v.mTrans.z * c[size_t(b)]}};
        } else {
            // Absolute values are stored unscaled. Their weight travels separately in
            // mContribution, for the later normalising blends.
            pose.mAbsolute[size_t(b)] = v;
            pose.mContribution[size_t(b)] = c[size_t(b)];
            sum += c[size_t(b)];
        }
    }
    // An additive entry clears the coverage, while an absolute one whose contributions sum to
    // about zero leaves the previous coverage standing.
    if (e.mbAdditive)
        pose.mCoverage = 0;
    else if (StateOf(sum, pose.Bones()) != 0)
        pose.mCoverage = StateOf(sum, pose.Bones());
}

// Needs at least one pose. The layer is full when all its poses are, so two poses over all bones
// at 0.75 and 0.25 still make a partial layer.
inline Pose CombineLayer(const std::vector<Pose>& poses) {
    const int32_t n = poses[0].Bones();
    Pose layer(n);
    bool full = true;
    for (const Pose& p : poses)
        full = full && p.mCoverage == 1;
    layer.mCoverage = full ? 1 : 2;
    if (poses.size() == 1) {
        layer.mAbsolute = poses[0].mAbsolute;
        layer.mContribution = poses[0].mContribution;
        return layer;
    }
    // Weights are normalised per bone, but the layer keeps the largest contribution, not the sum.
    // With x of 4 at 0.75 and 0 at 0.25, the result is 3 with contribution 0.75.
    for (int32_t b = 0; b < n; ++b) {
        float s = 0.0f, largest = 0.0f;
        for (const Pose& p : poses) {
            s += p.mContribution[size_t(b)];
            largest = std::fmax(largest, p.mContribution[size_t(b)]);
        }
        Vector3 t{};
        Quaternion q{0.0f, 0.0f, 0.0f, 0.0f};
        for (const Pose& p : poses) {
            const Transform& v = p.mAbsolute[size_t(b)];
            const float f = p.mContribution[size_t(b)] * Recip(s);
            t = {t.x + v.mTrans.x * f, t.y + v.mTrans.y * f, t.z + v.mTrans.z * f};
            // Values facing away from the running sum are negated so that they don't cancel it.
            // The sum starts at zero, so the first one goes in with its own sign.
            q = q + v.mRot * (Dot(v.mRot, q) < 0.0f ? -f : f);
        }
        // With no contribution the sum stays zero, and Unit can't give it a direction; w = 1 makes
        // it the identity.
        if (!(Dot(q, q) > 1e-12f))
            q.w = 1.0f;
        layer.mAbsolute[size_t(b)] = {Unit(q), t};
        layer.mContribution[size_t(b)] = largest;
    }
    return layer;
}

// entries sorted by priority, highest first; p per pose bone.
inline void Mix(const std::vector<Entry>& entries, int32_t lowestAdditive, const std::vector<float>& p, Pose& out) {
    const int32_t n = out.Bones();
    if (entries.empty())
        return;
    std::vector<float> c(static_cast<size_t>(n));
    auto contributions = [&](const Entry& e) {
        for (int32_t b = 0; b < n; ++b)
            c[size_t(b)] = p[size_t(b)] * e.mMixerContribution * e.mWeights[size_t(b)];
    };
    // Moves from 1 towards source * additive mix by the entry's weight: mix 0.5 at contribution
    // 0.8 gives 1 - 0.5 * 0.8 = 0.6. Source and f may be the same vector, as each element is read
    // before it is written.
    auto factorOf = [&](const Entry& e, const std::vector<float>& source, std::vector<float>& f) {
        float sum = 0.0f;
        for (int32_t b = 0; b < n; ++b)
            sum += (f[size_t(b)] = 1.0f + (source[size_t(b)] * e.mAdditiveMix - 1.0f) *
                                              (e.mMixerContribution * e.mWeights[size_t(b)]));
        return sum;
    };
    // A lone entry writes straight into out, so bones it doesn't name keep their old values, and
    // its factor multiplies into the pass already there.
    if (entries.size() == 1) {
        const Entry& e = entries[0];
        contributions(e);
        ComputeEntry(e, c, out);
        if (out.mPassState != 1 || e.mAdditiveMix != 1.0f)
            out.mPassState = StateOf(factorOf(e, out.mPass, out.mPass), n);
        return;
    }
    // pass is the product over finished priorities, factor the minimum within the current one, and
    // e scratch for one entry.
    std::vector<float> pass(static_cast<size_t>(n), 1.0f), factor(static_cast<size_t>(n), 1.0f),
        e(static_cast<size_t>(n));
    int32_t passState = 1, factorState = 1;
    // Holds while priorities are at or above lowestAdditive; the descending sort means it ends
    // once and doesn't come back.
    bool additivePhase = entries[0].mPriority >= lowestAdditive, firstAdditive = true;
    const bool hadAdditive = additivePhase;
    std::vector<Pose> layers;
    out.mCoverage = 0;
    std::fill(out.mContribution.begin(), out.mContribution.end(), 0.0f);
    for (size_t i = 0; i < entries.size();) {
        const int32_t priority = entries[i].mPriority;
        std::vector<Pose> counted;
        for (; i < entries.size() && entries[i].mPriority == priority; ++i) {
            const Entry& entry = entries[i];
            Pose pose(n);
            contributions(entry);
            ComputeEntry(entry, c, pose);
            // A plain entry with mix 1 has factor 1 and no additive transform, so it can be
            // skipped.
            if (additivePhase && (entry.mbAdditive || entry.mAdditiveMix != 1.0f)) {
                float sum = factorOf(entry, pose.mPass, e);
                if (firstAdditive) {
                    factor = e;
                } else {
                    sum = 0.0f;
                    // Within one priority the smallest factor wins rather than the product: 0.5
                    // and 0.8 give 0.5, not 0.4.
                    for (int32_t b = 0; b < n; ++b)
                        sum += (factor[size_t(b)] = std::fmin(factor[size_t(b)], e[size_t(b)]));
                }
                for (int32_t b = 0; b < n; ++b) {
                    Transform a = pose.mAdditive[size_t(b)];
                    if (passState != 1) {
                        const float s = pass[size_t(b)];
                        // Starts from the identity with the same sign as w, so that scaling takes
                        // the short way; s = 0 leaves no rotation.
                        const float iw = a.mRot.w < 0.0f ? -1.0f : 1.0f;
                        a.mTrans = {a.mTrans.x * s, a.mTrans.y * s, a.mTrans.z * s};
                        a.mRot = Unit({a.mRot.x * s, a.mRot.y * s, a.mRot.z * s, iw + (a.mRot.w - iw) * s});
                    }
                    Transform& o = out.mAdditive[size_t(b)];
                    if (firstAdditive) {
                        o = a;
                    } else {
                        // Composition order matters: the later entry is applied inside the frame
                        // built by the earlier ones.
                        const Vector3 moved = Rotate(o.mRot, a.mTrans);
                        o.mTrans = {o.mTrans.x + moved.x, o.mTrans.y + moved.y, o.mTrans.z + moved.z};
                        o.mRot = o.mRot * a.mRot;
                    }
                }
                firstAdditive = false;
                factorState = StateOf(sum, n);
            }
            if (pose.mCoverage != 0)
                counted.push_back(pose);
        }
        // Folded in after the whole priority is done, so entries of equal priority don't damp one
        // another, just those below.
        if (additivePhase) {
            if (factorState == 0) {
                std::fill(pass.begin(), pass.end(), 0.0f);
                passState = 0;
            } else if (factorState == 2) {
                float sum = 0.0f;
                for (int32_t b = 0; b < n; ++b)
                    sum += (pass[size_t(b)] *= factor[size_t(b)]);
                passState = StateOf(sum, n);
            }
            std::fill(factor.begin(), factor.end(), 1.0f);
            factorState = 1;
        }
        bool stop = false;
        if (!counted.empty()) {
            layers.push_back(CombineLayer(counted));
            const Pose& layer = layers.back();
            if (layer.mCoverage == 1) {
                out.mCoverage = 1;
                out.mContribution = layer.mContribution;
                // A full layer hides the absolute layers below it, but the walk goes on while
                // lower additives can still come through.
                stop = !additivePhase || passState == 0;
            } else {
                if (out.mCoverage != 1)
                    out.mCoverage = 2;
                for (int32_t b = 0; b < n; ++b)
                    out.mContribution[size_t(b)] =
                        std::fmax(out.mContribution[size_t(b)], layer.mContribution[size_t(b)]);
            }
        }
        if (i < entries.size() && additivePhase && entries[i].mPriority < lowestAdditive) {
            additivePhase = false;
            // A full layer found during the additive phase takes effect here, once no additives
            // remain below.
            stop = stop || out.mCoverage == 1;
        }
        if (stop)
            break;
    }
    // Starts at the lowest layer and blends upwards. Dividing by the largest contribution lets a
    // weak layer win where it is alone: 0.3 / 0.3 is 1, but 0.3 / 1 over a full layer is 0.3.
    if (!layers.empty()) {
        out.mAbsolute = layers.back().mAbsolute;
        for (size_t k = layers.size() - 1; k-- > 0;) {
            for (int32_t b = 0; b < n; ++b) {
                Transform& o = out.mAbsolute[size_t(b)];
                const Transform& l = layers[k].mAbsolute[size_t(b)];
                const float f = layers[k].mContribution[size_t(b)] * Recip(out.mContribution[size_t(b)]);
                o.mTrans = {o.mTrans.x + (l.mTrans.x - o.mTrans.x) * f, o.mTrans.y + (l.mTrans.y - o.mTrans.y) * f,
                            o.mTrans.z + (l.mTrans.z - o.mTrans.z) * f};
                const Quaternion q = Dot(o.mRot, l.mRot) < 0.0f ? -o.mRot : o.mRot;
                o.mRot = Unit(q + (l.mRot - q) * f);
            }
        }
    }
    // Tests the saved flag, because additivePhase may have been cleared during the walk. Otherwise
    // the caller's pass stays as it was.
    if (hadAdditive) {
        float sum = 0.0f;
        for (int32_t b = 0; b < n; ++b)
            sum += (out.mPass[size_t(b)] = pass[size_t(b)] * factor[size_t(b)]);
        out.mPassState = StateOf(sum, n);
    }
}

} // namespace pose_reference
