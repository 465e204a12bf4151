#pragma once
// Vertex arrays coded as bit streams of per-element deltas (3-float elements at a byte stride; only
// 12 bytes of each element are read or written, whatever the stride).
//
// Position key on its own: a header (range-field width R: 4 bits, component widths: 3 bits each
// for x, y, z, run-field width W: 4 bits, minimum and maximum range: raw floats), then blocks until
// every element is decoded: a quantised bit, the range (an R-bit field dequantised between minimum
// and maximum, or a raw float), the three component widths, the run (W bits), and per element of
// the run a repeat bit and, when it is 0, one delta field per component. Each element is the one
// before plus its deltas; the running value starts at (0, 0, 0).
//
// Position key against a reference key: the same header and blocks, no repeat bit. An element whose
// reference lies within 1e-4 of the last coded reference (which starts at the origin) repeats the
// last result and reads nothing; any other is its reference plus the deltas.
//
// Normal key on its own: the header has two width-field widths (azimuth, inclination), blocks two
// widths; per element two delta fields add to the running angles (starting at 0), and the element
// is the direction of those angles. Normal key against a reference: position header and blocks,
// per element three delta fields added to the reference normal, then scaled to unit length unless
// the squared length is below 1e-20.
//
// Every decoder reads at the reader's position and leaves the position behind the key. Runs that
// pass the count are cut at the count, and nothing is written past it. False when the stream ends
// before the last element (the remaining elements are left as they were), when a run-field width
// of 0 could never finish the key, or for a stride below 12 bytes (nothing read or written).
#include <cstdint>

class BitBuffer;

bool DecodeVertexPositionKey(void* elements, int32_t count, int32_t stride, BitBuffer& bits);
bool DecodeVertexPositionDelta(void* elements, const void* reference, int32_t count, int32_t stride,
                               int32_t referenceStride, BitBuffer& bits);
bool DecodeVertexNormalKey(void* elements, int32_t count, int32_t stride, BitBuffer& bits);
bool DecodeVertexNormalDelta(void* elements, const void* reference, int32_t count, int32_t stride,
                             int32_t referenceStride, BitBuffer& bits);
