// The demo's dialog graph ("demo.dlog") in the shared whole run at 320x240 on virtual time: the
// queries before and after the run, the node begins (one function per kind) and ends (one function
// for all), the dialog's begin and end, the frames they share, the first-pass counts, the three
// lines reaching the subtitle callbacks stripped of their markup, and the subtitle band showing
// glyphs while Greeting speaks and none just before and just after the dialog.
#include "QvgameChild.h"
#include "QvgameDemoRecording.h"
#include "core/Symbol.h"
#include "platform/host/HostPng.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qvgame_dlg_test {

// One node begin ("demo: dlg <kind> begins, count C, frame F") or end ("demo: dlg node ends
// <id text>, count C, frame F"), in output order.
struct NodeEvent {
    bool mbBegin = false;
    std::string mWhat; // the kind of a begin, the id text of an end
    int mCount = -1;
    int mFrame = -1;
};

struct DialogRun {
    std::vector<NodeEvent> mEvents;
    int mBegin = -1; // frames of "demo: dialog I begins|ends"
    int mEnd = -1;
    int mDialogs = 0;
    std::vector<std::string> mQueries; // the lines of the queries, in order
    std::vector<std::string> mSubtitles;
    std::map<std::string, int> mSubtitleCreated; // text to frame
    std::map<int, int> mSubtitleDone;            // subtitle id to frame
    std::map<std::string, int> mSubtitleIds;     // text to subtitle id
    int mDone = -1;
};

// "..., count C, frame F" at the end of a line.
bool CountAndFrame(const std::string& line, int& count, int& frame) {
    const size_t at = line.rfind(", count ");
    return at != std::string::npos && std::sscanf(line.c_str() + at, ", count %d, frame %d", &count, &frame) == 2;
}

DialogRun ReadDialogRun(const std::string& out) {
    DialogRun run;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        int id = 0;
        int frame = 0;
        char word[16] = {};
        NodeEvent event;
        if (line.rfind("demo: dlg node ends ", 0) == 0 && CountAndFrame(line, event.mCount, event.mFrame)) {
            event.mWhat = line.substr(20, line.rfind(", count ") - 20);
            run.mEvents.push_back(event);
        } else if (line.rfind("demo: dlg ", 0) == 0 && line.find(" begins, count ") != std::string::npos &&
                   CountAndFrame(line, event.mCount, event.mFrame)) {
            event.mbBegin = true;
            event.mWhat = line.substr(10, line.find(" begins, count ") - 10);
            run.mEvents.push_back(event);
        } else if (std::sscanf(line.c_str(), "demo: dialog %d %15s frame %d", &id, word, &frame) == 3) {
            ++run.mDialogs;
            (std::string(word) == "begins," ? run.mBegin : run.mEnd) = frame;
        } else if (line.rfind("demo: dlg Intro ", 0) == 0 || line.rfind("demo: dlg Secret ", 0) == 0) {
            run.mQueries.push_back(line.substr(6));
        } else if (std::sscanf(line.c_str(), "demo: dialog done in frame %d", &frame) == 1) {
            run.mDone = frame;
        } else if (std::sscanf(line.c_str(), "demo: subtitle %d done in frame %d", &id, &frame) == 2) {
            run.mSubtitleDone[id] = frame;
        } else if (line.rfind("demo: subtitle ", 0) == 0) {
            // demo: subtitle N "prefix" "text" in frame F
            const size_t text = line.find("\" \"");
            const size_t in = line.rfind("\" in frame ");
            if (std::sscanf(line.c_str(), "demo: subtitle %d", &id) == 1 && text != std::string::npos &&
                in != std::string::npos && in > text) {
                const std::string said = line.substr(text + 3, in - text - 3);
                run.mSubtitles.push_back(said);
                run.mSubtitleCreated[said] = std::atoi(line.c_str() + in + 11);
                run.mSubtitleIds[said] = id;
            }
        }
    }
    return run;
}

std::string IdText(const char* name) {
    return "dlg_id: " + std::to_string(Symbol((std::string("demo.dlog:") + name).c_str()).mCrc64);
}

// The end of the named node, or null.
const NodeEvent* EndOf(const DialogRun& run, const char* name) {
    for (const NodeEvent& event : run.mEvents)
        if (!event.mbBegin && event.mWhat == IdText(name))
            return &event;
    return nullptr;
}

TEST(QvgameDlgTest, TheDemoGraphRunsAnswersItsQueriesAndShowsItsLines) {
    DemoRecording whole;
    std::string error;
    ASSERT_TRUE(ReadDemoRecording(whole, error)) << error;
    const Outcome& outcome = whole.mOutcome;
    ASSERT_EQ(outcome.mStatus, 0) << outcome.mErr << outcome.mOut;
    const std::string& out = outcome.mOut;
    const DialogRun run = ReadDialogRun(out);

    // The queries: Greeting ahead of Intro, unplayed before the run and played after it; Secret
    // hidden (DemoShowSecret is nil) and Once died off.
    const std::vector<std::string> queries = {
        "dlg Intro evaluates to exchange " + IdText("Greeting"), "dlg Intro leads to an unplayed exchange true",
        "dlg Intro evaluates to exchange " + IdText("Greeting"), "dlg Intro leads to an unplayed exchange false",
        "dlg Secret visible false, Once visible false",
    };
    EXPECT_EQ(run.mQueries, queries) << out;

    // The begins by kind, in order; none for the hidden Secret (its end neither).
    std::vector<std::string> kinds;
    for (const NodeEvent& event : run.mEvents)
        if (event.mbBegin)
            kinds.push_back(event.mWhat);
    const std::vector<std::string> expected = {"start",    "notes",  "exchange", "jump",   "marker", "jump",
                                               "parallel", "marker", "exchange", "marker", "exit"};
    ASSERT_EQ(kinds, expected) << out;
    // The ends, in order: every node passed but Back, whose return ends the call in its place, and
    // the exit, which ends the dialog.
    std::vector<std::string> ends;
    for (const NodeEvent& event : run.mEvents)
        if (!event.mbBegin)
            ends.push_back(event.mWhat);
    std::vector<std::string> expectedEnds;
    for (const char* name : {"Intro", "Note", "Greeting", "Aside", "CallAside", "Left", "Farewell", "Together", "Once"})
        expectedEnds.push_back(IdText(name));
    ASSERT_EQ(ends, expectedEnds) << out;

    // First passes: count 0 at the begin, 1 at the end.
    for (const NodeEvent& event : run.mEvents)
        EXPECT_EQ(event.mCount, event.mbBegin ? 0 : 1) << (event.mbBegin ? "begin " : "end ") << event.mWhat;

    // One dialog; start, notes and Greeting begin in its first frame; the aside (Aside and Back)
    // runs in the frame Greeting ends.
    EXPECT_EQ(run.mDialogs, 2) << out;
    ASSERT_GT(run.mBegin, 0) << out;
    std::vector<int> beginFrames;
    for (const NodeEvent& event : run.mEvents)
        if (event.mbBegin)
            beginFrames.push_back(event.mFrame);
    EXPECT_EQ(beginFrames[0], run.mBegin);
    EXPECT_EQ(beginFrames[1], run.mBegin);
    EXPECT_EQ(beginFrames[2], run.mBegin);
    const NodeEvent* greeting = EndOf(run, "Greeting");
    const NodeEvent* aside = EndOf(run, "Aside");
    ASSERT_TRUE(greeting && aside) << out;
    EXPECT_GT(greeting->mFrame, run.mBegin) << "Greeting speaks its lines";
    EXPECT_EQ(beginFrames[4], greeting->mFrame) << "Aside begins";
    EXPECT_EQ(beginFrames[5], greeting->mFrame) << "Back begins";
    EXPECT_EQ(aside->mFrame, greeting->mFrame);

    // The parallel ends with Farewell, a frame or more after it began.
    const NodeEvent* together = EndOf(run, "Together");
    const NodeEvent* farewell = EndOf(run, "Farewell");
    ASSERT_TRUE(together && farewell) << out;
    EXPECT_GE(together->mFrame, beginFrames[6] + 1);
    EXPECT_EQ(together->mFrame, farewell->mFrame);

    // The exit and the dialog's end share a frame; the step goes on after the end.
    EXPECT_EQ(beginFrames[10], run.mEnd);
    EXPECT_GE(run.mDone, run.mEnd) << out;
    EXPECT_LT(out.find("demo: dialog done in frame "), out.find("demo: waiting for a click on Door Left")) << out;

    // The lines reach the subtitle callbacks without their markup, after the language step's two, one
    // after the other: Greeting's second when its first is done.
    // The language step leaves the German database current.
    const std::vector<std::string> said = {"Hello there, traveller.", "Hallo, Reisender.", "Willkommen im Hof.",
                                           "Vorsicht mit der Tür, sie klemmt.", "Lebt wohl."};
    ASSERT_EQ(run.mSubtitles, said) << out;
    const int firstLine = run.mSubtitleCreated.at(said[2]);
    const int secondLine = run.mSubtitleCreated.at(said[3]);
    const int secondDone =
        run.mSubtitleDone.count(run.mSubtitleIds.at(said[3])) ? run.mSubtitleDone.at(run.mSubtitleIds.at(said[3])) : -1;
    const int firstDone =
        run.mSubtitleDone.count(run.mSubtitleIds.at(said[2])) ? run.mSubtitleDone.at(run.mSubtitleIds.at(said[2])) : -1;
    EXPECT_GE(firstLine, run.mBegin);
    EXPECT_GE(secondLine, firstDone) << out;
    EXPECT_GT(firstDone, firstLine) << out;
    EXPECT_LT(secondLine, greeting->mFrame);
    ASSERT_GT(secondDone, secondLine) << out;
    EXPECT_LE(secondDone, greeting->mFrame) << out;

    // The captures by the frame they show.
    const std::map<int, std::string> captures = ReadCapturesByFrame(whole.Path("frames.txt"), whole.Path("frames/"));
    auto glyphs = [&](int frame) {
        auto found = captures.find(frame);
        return found == captures.end() ? -1 : SubtitleBandGlyphPixels(found->second);
    };
    EXPECT_EQ(glyphs(run.mBegin - 1), 0) << "just before the dialog, frame " << run.mBegin - 1;
    EXPECT_GT(glyphs(firstDone - 1), 20) << "Greeting's first line in full, frame " << firstDone - 1;
    EXPECT_GT(glyphs(secondDone - 1), 20) << "Greeting's second line in full, frame " << secondDone - 1;
    EXPECT_EQ(glyphs(run.mEnd + 1), 0) << "just after the dialog, frame " << run.mEnd + 1;
}

} // namespace qvgame_dlg_test
