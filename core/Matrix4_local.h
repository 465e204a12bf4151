#pragma once

#include "core/Quaternion.h"

// Writes the rotation of q (x, y, z, w) into the first three floats of rows 0-2 of a row-major
// 4×4 float block; for row vectors it turns a point as Vector3::Rotate does.
inline void WriteRotationRows(float* m, const Quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m[0] = 1 - 2 * y * y - 2 * z * z, m[1] = 2 * x * y + 2 * w * z, m[2] = 2 * x * z - 2 * w * y;
    m[4] = 2 * x * y - 2 * w * z, m[5] = 1 - 2 * x * x - 2 * z * z, m[6] = 2 * y * z + 2 * w * x;
    m[8] = 2 * x * z + 2 * w * y, m[9] = 2 * y * z - 2 * w * x, m[10] = 1 - 2 * x * x - 2 * y * y;
}
