// CRC-32 and MD5 over 64 MB, and Symbols of cached names, beside zlib and OpenSSL.
#include "EngineVsAnchor.h"
#include "core/CRC32.h"
#include "core/MD5.h"
#include "core/Symbol.h"

#include <openssl/md5.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Filled on the first call and then shared by the CRC and MD5 cases. The fixed seed gives both
// sides the same bytes on each run, and each case fetches the buffer before its loop, so the fill
// stays out of the timing.
const std::vector<uint8_t>& Data64MB() {
    static std::vector<uint8_t> data = [] {
        std::vector<uint8_t> v(64 << 20);
        std::mt19937 rng(1);
        // The size, 64 << 20 = 67108864, is a multiple of 4, so the last 4-byte copy ends exactly
        // at the end of the vector.
        for (size_t i = 0; i < v.size(); i += 4) {
            uint32_t r = rng();
            std::memcpy(&v[i], &r, 4);
        }
        return v;
    }();
    return data;
}

// Names like the engine's: resource and key names of 8 to 64 characters.
const std::vector<std::string>& Names() {
    static std::vector<std::string> names = [] {
        std::vector<std::string> v;
        std::mt19937 rng(2);
        const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789.";
        for (int i = 0; i < 1024; ++i) {
            // rng() % 57 yields 0 to 56, hence lengths from 8 to 64.
            std::string s(8 + rng() % 57, ' ');
            // sizeof counts the terminating NUL, so one is taken off: a NUL inside a name would
            // end the c_str() early for the engine, while the anchor still hashes n.size() bytes.
            for (char& c : s)
                c = alphabet[rng() % (sizeof(alphabet) - 1)];
            v.push_back(s);
        }
        return v;
    }();
    return names;
}

void Crc32_64MB_engine(benchmark::State& state) {
    const auto& d = Data64MB();
    for (auto _ : state)
        benchmark::DoNotOptimize(CRC32(0, d.data(), d.size()));
    // Widened to 64 bits before multiplying, since 64 iterations of 2^26 bytes already make 2^32.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void Crc32_64MB_anchor(benchmark::State& state) {
    const auto& d = Data64MB();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_z(0, d.data(), d.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

// One iteration covers the whole list, so the reported time is for 1024 names, not for one.
void SymbolNames_engine(benchmark::State& state) {
    const auto& names = Names();
    for (auto _ : state)
        for (const std::string& n : names)
            benchmark::DoNotOptimize(Symbol::FromCString(n.c_str()));
}

void SymbolNames_anchor(benchmark::State& state) {
    const auto& names = Names();
    for (auto _ : state)
        for (const std::string& n : names)
            benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(n.data()), uInt(n.size())));
}

void Md5_64MB_engine(benchmark::State& state) {
    const auto& d = Data64MB();
    for (auto _ : state) {
        // The class keyword is needed because OpenSSL's function MD5 hides the class of the same
        // name.
        class MD5 md5;
        md5.Init();
        md5.Update(d.data(), d.size());
        uint8_t digest[16];
        md5.Final(digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void Md5_64MB_anchor(benchmark::State& state) {
    const auto& d = Data64MB();
    for (auto _ : state) {
        uint8_t digest[16];
        ::MD5(d.data(), d.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

} // namespace

BENCHMARK(Crc32_64MB_engine)->Name("Crc32_64MB/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(Crc32_64MB_anchor)->Name("Crc32_64MB/anchor")->Unit(benchmark::kMillisecond);
// With no Unit call, the symbol cases report in the library's default, nanoseconds.
BENCHMARK(SymbolNames_engine)->Name("SymbolOf1024Names/engine");
BENCHMARK(SymbolNames_anchor)->Name("SymbolOf1024Names/anchor");
BENCHMARK(Md5_64MB_engine)->Name("Md5_64MB/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(Md5_64MB_anchor)->Name("Md5_64MB/anchor")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Keys are the benchmark names up to the slash, shared by both sides.
    EngineVsAnchorReporter::Targets() = {
        {"Crc32_64MB", "<= 1.2"}, {"SymbolOf1024Names", "<= 1.0"}, {"Md5_64MB", "<= 1.15"}};
    return RunEngineVsAnchor(argc, argv);
}
