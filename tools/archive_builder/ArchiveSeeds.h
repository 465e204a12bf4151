#pragma once
// Seed inputs of the archive fuzz targets, made by the builder: whole archives of assorted
// versions and options (archive_table), and chunked-read cases (archive_chunked) cut from real
// chunked archives, so that the seeds reach inflating and deciphering, some with their chunk size,
// chunk count, stored sizes or data size damaged.
#include <cstdint>
#include <vector>

std::vector<std::vector<uint8_t>> MakeArchiveTableSeeds();
std::vector<std::vector<uint8_t>> MakeArchiveChunkedSeeds();
