#pragma once
// Vertex arrays coded as bit streams of per-element deltas (3-float elements at a byte stride).
//
// Position key on its own: a header (range-field width R: 4 bits, component widths: 3 bits each
// for x, y, z, run-field width W: 4 bits, minimum and maximum range: raw floats), then blocks until
// every element is decoded: a quantised bit, the range (an R-bit field dequantised between minimum
// and maximum, or a raw float), the three component widths, the run (W bits), and per element of
// the run a repeat bit and, when it is 0, one delta field per component. Each element is the one
// before plus its deltas; the running value starts at (0, 0, 0).
#include <cstdint>

class BitBuffer;

// Decodes one key at the reader's position and leaves the position behind it. Runs that pass the
// count are cut at the count. False when the stream ends before the last element (the rest are
// left as they were) or when a run field of width 0 could never finish the key.
bool DecodeVertexPositionKey(void* elements, int32_t count, int32_t stride, BitBuffer& bits);
