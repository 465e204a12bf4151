// The dictionary rows' word list.
//
// MatchSubString: the longest listed word in a 60-character text (minimum 3) over 50,000 words.
// Anchor: the same candidates (lengths 6 down to 3, leftmost first, no start at a space) looked up
// in an unordered_set<string> of the words. Load: the list's file read and parsed into the 256
// buckets. Anchor: fread of the same file and the kept records inserted into 256 std::sets by the
// top byte of zlib's crc32. Target: at most 1.5x each.
#include "EngineVsAnchor.h"
#include "DictionaryWriter.h"
#include "script_api/WordDictionary.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace dictionary_bench {

constexpr int32_t kWords = 50000;

struct Data {
    std::vector<std::string> mWords;
    std::vector<uint8_t> mFileBytes;
    std::string mPath;
    std::string mText; // 60 characters, its one listed word near the end
    WordDictionary mDictionary;
    std::unordered_set<std::string> mSet;
};

Data& GetData() {
    static Data* sData = [] {
        auto* data = new Data();
        data->mWords = MakeDictionaryWords(kWords, 17);
        data->mFileBytes = MakeDictionaryBytes(data->mWords);
        char path[] = "/tmp/qv_dictionary_benchXXXXXX";
        const int fd = mkstemp(path);
        if (fd >= 0) {
            const bool written =
                write(fd, data->mFileBytes.data(), data->mFileBytes.size()) == ssize_t(data->mFileBytes.size());
            close(fd);
            if (written)
                data->mPath = path;
        }
        data->mDictionary.Load(data->mFileBytes.data(), data->mFileBytes.size());
        data->mSet.insert(data->mWords.begin(), data->mWords.end());
        // Digits and spaces match nothing; the word sits at the end, so every candidate is tried.
        std::string text;
        while (text.size() + data->mWords[0].size() < 60)
            text += (text.size() % 7 == 6) ? ' ' : char('0' + text.size() % 10);
        data->mText = text + data->mWords[0];
        std::atexit([] {
            if (!GetData().mPath.empty())
                unlink(GetData().mPath.c_str());
        });
        return data;
    }();
    return *sData;
}

void MatchSubString_engine(benchmark::State& state) {
    Data& data = GetData();
    const String text(data.mText.data(), data.mText.size());
    for (auto _ : state) {
        String found;
        benchmark::DoNotOptimize(data.mDictionary.MatchSubString(text, 3, found));
        benchmark::DoNotOptimize(found);
    }
}

void MatchSubString_anchor(benchmark::State& state) {
    Data& data = GetData();
    for (auto _ : state) {
        std::string upper = data.mText;
        for (char& c : upper)
            c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        std::string found;
        for (size_t length = 6; length >= 3 && found.empty(); --length) {
            for (size_t start = 0; start + length <= upper.size(); ++start) {
                if (upper[start] == ' ')
                    continue;
                std::string candidate = upper.substr(start, length);
                if (data.mSet.count(candidate)) {
                    found = std::move(candidate);
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(found);
    }
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    uint8_t chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof(chunk), file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return bytes;
}

void Load_engine(benchmark::State& state) {
    Data& data = GetData();
    for (auto _ : state) {
        const std::vector<uint8_t> bytes = ReadFile(data.mPath);
        WordDictionary dictionary;
        dictionary.Load(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(dictionary.GetWordCount());
    }
}

void Load_anchor(benchmark::State& state) {
    Data& data = GetData();
    for (auto _ : state) {
        const std::vector<uint8_t> bytes = ReadFile(data.mPath);
        std::vector<std::set<std::string>> buckets(256);
        for (size_t at = 4; at < bytes.size();) {
            const size_t length = bytes[at++];
            if (bytes.size() - at < length)
                break;
            if (length >= 3 && length <= 6) {
                std::string word(reinterpret_cast<const char*>(bytes.data() + at), length);
                const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(word.data()), uInt(length));
                buckets[(crc >> 24) & 0xFF].insert(std::move(word));
            }
            at += length;
        }
        benchmark::DoNotOptimize(buckets);
    }
}

} // namespace dictionary_bench

BENCHMARK(dictionary_bench::MatchSubString_engine)->Name("MatchSubString60/engine");
BENCHMARK(dictionary_bench::MatchSubString_anchor)->Name("MatchSubString60/anchor");
BENCHMARK(dictionary_bench::Load_engine)->Name("Load50000/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(dictionary_bench::Load_anchor)->Name("Load50000/anchor")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets() = {{"MatchSubString60", "<= 1.5x"}, {"Load50000", "<= 1.5x"}};
    return RunEngineVsAnchor(argc, argv);
}
