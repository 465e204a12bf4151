#include "animation/Animation.h"

#include <algorithm>

namespace {

float Lerp(float a, float b, float f) { return a + (b - a) * f; }
Vector3 Lerp(const Vector3& a, const Vector3& b, float f) { return a + (b - a) * f; }
Quaternion Lerp(const Quaternion& a, const Quaternion& b, float f) {
    Quaternion q;
    Quaternion::Slerp(q, a, b, f);
    return Normalized(q);
}
Transform Lerp(const Transform& a, const Transform& b, float f) {
    return {Lerp(a.mRot, b.mRot, f), Lerp(a.mTrans, b.mTrans, f)};
}

} // namespace

template <class T>
void KeyframedValue<T>::AddKey(float time, const T& value) {
    auto at = std::upper_bound(mKeys.begin(), mKeys.end(), time, [](float t, const Key& key) { return t < key.mTime; });
    mKeys.insert(at, Key{time, value});
}

template <class T>
void KeyframedValue<T>::Compute(AnimatedValueOutput<T>& out, PlaybackController*, float weight, float time) {
    out.mAdditiveValue = T{};
    if (mKeys.empty()) {
        out.mValue = T{};
        out.mContribution = 0.0f;
        return;
    }
    out.mContribution = weight;
    // The first key after the time; NaN compares false everywhere and takes the first key.
    auto next =
        std::upper_bound(mKeys.begin(), mKeys.end(), time, [](float t, const Key& key) { return t < key.mTime; });
    if (next == mKeys.begin()) {
        out.mValue = next->mValue;
        return;
    }
    if (next == mKeys.end()) {
        out.mValue = mKeys.back().mValue;
        return;
    }
    const Key& before = *(next - 1);
    const float span = next->mTime - before.mTime;
    out.mValue = Lerp(before.mValue, next->mValue, span > 0.0f ? (time - before.mTime) / span : 0.0f);
}

template class KeyframedValue<float>;
template class KeyframedValue<Vector3>;
template class KeyframedValue<Quaternion>;
template class KeyframedValue<Transform>;

Animation::~Animation() {
    for (AnimationValueInterfaceBase* value : mValues)
        delete value;
}

void Animation::AddValue(AnimationValueInterfaceBase* value) {
    if (value)
        mValues.push_back(value);
}

AnimationValueInterfaceBase* Animation::FindValue(const Symbol& name, TypeDescription* valueType, int32_t kind) const {
    for (AnimationValueInterfaceBase* value : mValues) {
        if (value->mName == name && (!valueType || value->GetValueDescription() == valueType) &&
            (kind == 0 || value->GetValueKind() == kind))
            return value;
    }
    return nullptr;
}
