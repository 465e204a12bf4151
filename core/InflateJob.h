#pragma once
#include <cstdint>

// The work of a job-manager job: inflates a raw deflate stream (no header, 15-bit window) with one
// finishing inflate call into the destination, whose length is the exact output expected. True
// only when the stream ends exactly at the end of the source having filled the destination:
// damaged input, input that ends early or goes on past the stream's end, and a stream that would
// produce more or less than the destination length all fail, possibly with the destination partly
// written. Bad lengths or null buffers fail without touching either. Empty source and destination
// succeed. Safe on any thread.
bool RunInflateJob(const void* source, int32_t sourceLength, void* destination, int32_t destinationLength);
