// Fuzz seeds of the language parsers, made by the writers: each covers the members a reader could
// drop (variants, aliases, flags, registries, ranges; sets and extra ids; older flags and handles;
// exchanges with lines and notes) and the markup forms the strip rules treat apart.
#include "tools/language_tools/LanguageWriters.h"

#include "language/LocalizeInfo.h"

std::vector<std::vector<uint8_t>> MakeLandbSeeds() {
    const uint32_t english = 1, german = 2;
    // The value is 0x101: the director variant shares the english bit with the first variant and
    // differs from it by bit 8.
    const uint32_t director = english | (1u << 8);
    std::vector<std::vector<uint8_t>> seeds;
    // The smallest database: no records, localisation names or ranges.
    seeds.push_back(MakeLandbBytes(1, 0, {}));
    // Values follow the LineRecordSpec constructor: id, alias, variants, flags, length, animation,
    // voice. The second record's alias is the first one's id. The fourth sets
    // kFlagResolvedLocalData, so MakeLanguageRes also copies "Only one." into its resolved data.
    seeds.push_back(MakeLandbBytes(
        3, 5,
        {{MakeLanguageResID(5, 3, 1),
          0,
          {{"Hero", "[warmly] Hello there. {smile}", english},
           {"Held", "Hallo.", german},
           {"Hero", "Hello, director.", director}},
          LanguageRes::kFlagIsVoiced,
          0.0f,
          "hello.anm",
          "hello.wav"},
         {MakeLanguageResID(5, 3, 2), MakeLanguageResID(5, 3, 1), {{"Hero", "Again.", english}}, 0, 0.0f, "", ""},
         {MakeLanguageResID(5, 3, 3),
          0,
          {{"Narrator", "{s 2.5} ...", english}},
          LanguageRes::kFlagIsSilent | LanguageRes::kFlagNoAnim,
          0.0f,
          "",
          ""},
         {MakeLanguageResID(5, 3, 4),
          0,
          {{"Resolved", "Only one.", english}},
          LanguageRes::kFlagResolvedLocalData | LanguageRes::kFlagHideSubtitles,
          1.25f,
          "",
          ""}},
        {"director", "commentary"}, {ProjectDatabaseIDPair{5, 4}, ProjectDatabaseIDPair{6, 0}}));
    return seeds;
}

std::vector<std::vector<uint8_t>> MakeLlmSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(MakeLlmBytes({}));
    // Three shapes of range: an ordinary one with extra ids 7 and 9, a reversed one (10 above 5)
    // whose single extra id lies outside it, and the full 32-bit span with an empty dialog name,
    // which leaves the handle unset.
    seeds.push_back(MakeLlmBytes({{MakeLanguageResID(5, 3, 1), MakeLanguageResID(5, 3, 4095), {7, 9}, "intro.dlog"},
                                  {10, 5, {MakeLanguageResID(5, 3, 2)}, "other.dlog"},
                                  {0, 0xFFFFFFFFu, {}, ""}}));
    return seeds;
}

std::vector<std::vector<uint8_t>> MakeLangdbSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(MakeLangdbBytes({}));
    // The trailing booleans are no anim, shared and allow sharing. The second record pairs a
    // negative id with empty strings; the third is shared but turns allow sharing off, against its
    // default of true.
    seeds.push_back(MakeLangdbBytes(
        {{1001, "Hero", "[warmly] Hello there, traveller. {smile}", "voice_hello.anm", "demo_line.vox", 0},
         {-5, "", "", "", "", LanguageResource::kFlagIsSilent | LanguageResource::kFlagHideSubtitles, true},
         {37, "Narrator", "{s 2} A pause.", "", "37.wav", LanguageResource::kFlagIsSilent, false, true, false}}));
    return seeds;
}

std::vector<std::vector<uint8_t>> MakeExchangeSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(MakeExchangeBytes({}));
    // Id 0 is passed on like the other line ids. FillExchange adds the two notes after the lines.
    seeds.push_back(MakeExchangeBytes({MakeLanguageResID(5, 3, 1), MakeLanguageResID(5, 3, 2), 0},
                                      {"wave here", "look at the door"}, "talk.chore"));
    return seeds;
}

std::vector<std::vector<uint8_t>> MakeTextMarkupSeeds() {
    const char* const texts[] = {
        "Hello [aside] world",
        "Go. [beat] Now",
        "  [only a comment]  ",
        "[a [b] c]",
        "[x] {pause} Hi",
        "{SILENT linelength 2} {look}",
        "a ] [b]",
        "open [without close",
        "[start without close",
        "{A}{B}  . [c]  d",
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* text : texts) {
        const std::string line(text);
        // The seed is the bare characters with no terminating zero, so "a ] [b]" becomes 7 bytes.
        seeds.emplace_back(line.begin(), line.end());
    }
    return seeds;
}
