#pragma once
// The object cache's name buckets: red-black trees of records keyed by their stored name, byte-wise
// (shorter first on a common prefix). No stored size: records leave a tree by unlinking themselves.
#include "core/IntrusiveSet.h"
#include "core/String.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

struct ObjectCacheNameOf {
    using type = String;
    const String& operator()(const HandleObjectInfo& info) const { return info.mObjectName; }
};

using ObjectCacheBucket = IntrusiveSet<HandleObjectInfo, TagHandleObjectInfoSet, ObjectCacheNameOf, true>;

struct ObjectCache::Buckets {
    ObjectCacheBucket mBuckets[ObjectCache::kBucketCount];

    ObjectCacheBucket& Of(const HandleObjectInfo* info) { return mBuckets[info->GetBucket()]; }
};

// Bucket of a lower-cased name: the top 8 bits of its CRC-32.
inline uint32_t ObjectCacheBucketOf(const String& lowerName) { return lowerName.Crc32(true) >> 24; }
