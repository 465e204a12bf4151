#pragma once
#include <cstdint>

// The work of a job-manager job: inflates a raw deflate stream (no header, 15-bit window) with one
// finishing inflate call into the destination, whose length is the exact output expected. True
// only when the destination was filled; damaged or early-ending input leaves it partly written.
// Negative lengths fail without touching either buffer. Safe on any thread.
bool RunInflateJob(const void* source, int32_t sourceLength, void* destination, int32_t destinationLength);
