// Enciphering 64 MB in place beside an OpenSSL ECB loop over the same tables.
#include "EngineVsAnchor.h"
#include "core/Blowfish.h"

#include <openssl/blowfish.h>

#include <cstring>
#include <vector>

namespace {

// 67,108,864 bytes, a multiple of the cipher's 8-byte block. Each pass enciphers the output of the
// one before.
constexpr size_t kBytes = 64 << 20;

void Encrypt64MB_engine(benchmark::State& state) {
    std::vector<uint8_t> data(kBytes, 0x5A);
    Blowfish bf;
    bf.Initialize();
    for (auto _ : state) {
        bf.Encrypt(data.data(), data.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void Encrypt64MB_anchor(benchmark::State& state) {
    std::vector<uint8_t> data(kBytes, 0x5A);
    Blowfish bf;
    bf.Initialize();
    BF_KEY key;
    // The key structure is filled straight from the engine's tables, without BF_set_key. S is one
    // flat array of 1,024 words, so box 2 starts at word 512.
    std::memcpy(key.P, bf.PArray(), sizeof(key.P));
    for (int j = 0; j < 4; ++j)
        std::memcpy(key.S + 256 * j, bf.SBox(j), 256 * 4);
    for (auto _ : state) {
        // Each call handles exactly 8 bytes, so a size that is not a multiple of 8 would run past
        // the end.
        for (size_t i = 0; i < data.size(); i += 8)
            BF_ecb_encrypt(&data[i], &data[i], &key, BF_ENCRYPT);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

} // namespace

BENCHMARK(Encrypt64MB_engine)->Name("Encrypt64MB/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(Encrypt64MB_anchor)->Name("Encrypt64MB/anchor")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets() = {{"Encrypt64MB", "<= 1.0"}};
    return RunEngineVsAnchor(argc, argv);
}
