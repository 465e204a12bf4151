/*
 * Holds a small table of dialog graphs as source text and turns them into file bytes on request.
 * The table is the one source of names and texts: lookups, the file list and the seeds all walk it
 * in its own order. Conversion is left to WriteDlgFromSourceText, which parses the text, builds
 * the graph and stores the bytes in a map under the file's name.
 */
#include "DlgBranchingSources.h"

#include "DlgSource.h"

namespace {

struct BranchingSource {
    const char* mFile;
    const char* mText;
};

// Sequence members by number: mPlaybackMode 1 sequential, 2 shuffled; mLifetimeMode 1 looping;
// element mRepeat 2 once, 4 three times; mPlayPosition 2 first, 3 last.
const BranchingSource kSources[] = {
    {"hub.dlog", R"(folder Hub
  chain
    Start Intro
    Choices Offer
      pre
        Logic Pre
          action Hub Pre = true
      choice A
        condition input
        prop Choice Display Text = Take A
        Logic A
          action Hub Pick = 1
      choice B
        condition input
        prop Choice Display Text = Take B
        Logic B
          action Hub Pick = 2
      choice D
        condition time 2
        Logic D
          action Hub Pick = 4
      post
        Logic Post
          action Hub Post = true
        Exit End
    Wait Forever
      condition indefinitely
)"},
    {"seq.dlog", R"(folder Seq
  chain
    Start Intro
    Sequence Seq
      mPlaybackMode = 1
      mLifetimeMode = 1
      element
        Marker A
      element
        mRepeat = 4
        Marker B
      element
        Marker C
    Exit End
)"},
    {"shuffle.dlog", R"(folder Shuffle
  chain
    Start Intro
    Sequence Shuffle
      mPlaybackMode = 2
      mLifetimeMode = 1
      element
        mPlayPosition = 2
        Marker First
      element
        Marker M1
      element
        Marker M2
      element
        Marker M3
      element
        mPlayPosition = 3
        Marker Last
    Exit End
)"},
    {"conditional.dlog", R"(folder Conditional
  chain
    Start Intro
    Conditional Door
      element
        visibility rule Door Open = false
        Marker Case1
      element
        visibility rule Door Open = true
        Marker Case2
      element
        Marker Case3
    Exit End
)"},
    {"steering.dlog", R"(folder Steering
  chain
    Start Intro
    Logic Decide
      test Ready = true
      action Talked = 1
      else Talked = 2
    Wait Ruled
      condition rule Talked = 1
    Script Say
      mScriptText = DlgSteeringSaid = (DlgSteeringSaid or 0) + 1
    Wait Short
      condition time 0.5
    Exit End
)"},
};

} // namespace

// The name must match a table entry exactly, including case and the ".dlog" ending.
std::string GetDlgBranchingSource(const std::string& file) {
    for (const BranchingSource& source : kSources)
        if (file == source.mFile)
            return source.mText;
    return std::string();
}

std::vector<std::string> GetDlgBranchingFiles() {
    std::vector<std::string> files;
    for (const BranchingSource& source : kSources)
        files.push_back(source.mFile);
    return files;
}

bool WriteDlgBranchingFixture(const std::string& file, std::map<std::string, std::vector<uint8_t>>& files,
                              std::string& error) {
    const std::string text = GetDlgBranchingSource(file);
    // No table entry has an empty text, so an empty result can only mean an unknown name. It is
    // reported here, before the parser runs.
    if (text.empty()) {
        error = "no branching graph \"" + file + "\"";
        return false;
    }
    return WriteDlgFromSourceText(text, file, files, error);
}

std::vector<std::vector<uint8_t>> MakeDlgBranchingSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (const BranchingSource& source : kSources) {
        // Each graph gets a fresh map, so nothing carries over from the one before. The graph's
        // bytes are then taken out under its own file name.
        std::map<std::string, std::vector<uint8_t>> files;
        std::string error;
        // A source that does not convert adds no seed and its error text is dropped, so the result
        // can be shorter than the table.
        if (WriteDlgFromSourceText(source.mText, source.mFile, files, error))
            seeds.push_back(std::move(files[source.mFile]));
    }
    return seeds;
}
