// StripTextComments on line texts with markup.
//
// (a) A 16 KB text with 1,000 spans (director's comments and acting commands alternating, words and
// spaces between them). (b) A 120-byte line with two spans, the usual subtitle.
// Anchor: a single pass per marker pair with memchr and memcpy into a buffer (spans removed without
// absorbing spaces), then the trim. Targets: at most 1.5x for the long text, 2x for the line.
// Each timed strip works on a fresh copy of the text on both sides. The long text's two sources are built
// by the same appends: a made-to-measure engine source put each copy 24 bytes past a 4 KB multiple
// after it, where this machine's memcpy (rep movsb) runs some 20x slower (7-11 us of the 16 KB copy,
// more than the strip itself, and only on some runs).
// Profile (callgrind, a strip with its copy): the long text 155,100 instructions against the anchor's
// 122,100 (1.27x; the same two memchr calls a span on both sides, the engine's ~33 more a span being
// the space absorption around each removed span); the line 1,670 against 1,800 (0.93x; the strip works
// in place in the text's own buffer, so it allocates nothing).
#include "EngineVsAnchor.h"
#include "core/String.h"
#include "core/Thread.h"
#include "language/TextMarkup.h"

#include <cstring>
#include <string>

namespace {

template <class Text>
Text LongText() {
    Text text;
    for (int i = 0; i < 1000; ++i) {
        text += "lines of it ";
        text += (i % 2 == 0) ? "[b] " : "{c} ";
    }
    while (text.size() < 16 * 1024)
        text += "x";
    return text;
}

std::string Line() {
    std::string text = "[warmly] Hello there, traveller. It has been a long road, and the inn is still far. {smile}";
    while (text.size() < 120)
        text += " ";
    return text;
}

// One marker pair out of the text in one pass.
void AnchorPass(const char* text, size_t size, char open, char close, std::string& out) {
    out.clear();
    size_t at = 0;
    while (at < size) {
        const char* h = static_cast<const char*>(std::memchr(text + at, open, size - at));
        if (!h)
            break;
        const char* o = static_cast<const char*>(std::memchr(h, close, size - size_t(h - text)));
        if (!o)
            break;
        out.append(text + at, size_t(h - text) - at);
        at = size_t(o - text) + 1;
    }
    out.append(text + at, size - at);
}

size_t AnchorStrip(const std::string& text, std::string& first, std::string& second) {
    AnchorPass(text.data(), text.size(), '[', ']', first);
    AnchorPass(first.data(), first.size(), '{', '}', second);
    const size_t begin = second.find_first_not_of(" \t\r\n");
    const size_t end = second.find_last_not_of(" \t\r\n");
    return begin == std::string::npos ? 0 : end - begin + 1;
}

void StripEngine(benchmark::State& state, const String& source) {
    size_t total = 0;
    for (auto _ : state) {
        String copy = source;
        total += StripTextComments(copy).size();
    }
    benchmark::DoNotOptimize(total);
}

void StripAnchor(benchmark::State& state, const std::string& text) {
    std::string first, second;
    size_t total = 0;
    for (auto _ : state) {
        const std::string copy = text;
        total += AnchorStrip(copy, first, second);
    }
    benchmark::DoNotOptimize(total);
}

void LongEngine(benchmark::State& state) { StripEngine(state, LongText<String>()); }
void LongAnchor(benchmark::State& state) { StripAnchor(state, LongText<std::string>()); }
void LineEngine(benchmark::State& state) {
    const std::string line = Line();
    StripEngine(state, String(line.data(), line.size()));
}
void LineAnchor(benchmark::State& state) { StripAnchor(state, Line()); }

BENCHMARK(LongEngine)->Name("Strip16KB1000Spans/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(LongAnchor)->Name("Strip16KB1000Spans/anchor")->Unit(benchmark::kMicrosecond);
BENCHMARK(LineEngine)->Name("StripLine120/engine");
BENCHMARK(LineAnchor)->Name("StripLine120/anchor");

} // namespace

int main(int argc, char** argv) {
    InitializeMainThread();
    EngineVsAnchorReporter::Targets()["Strip16KB1000Spans"] = "<= 1.5x";
    EngineVsAnchorReporter::Targets()["StripLine120"] = "<= 2x";
    return RunEngineVsAnchor(argc, argv);
}
