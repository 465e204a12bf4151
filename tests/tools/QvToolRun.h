#pragma once
// qvtool run inside the test process exactly as its main runs it (QvToolRun), with the process's
// standard output and error captured for the run; and the demo archive's entries as bytes.
#include "core/FileInterface.h"
#include "meta/resource/QVArchive.h"
#include "tools/qvtool/QvToolCommands.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

struct QvToolRunOutput {
    int mCode = -1;
    std::string mOut; // standard output
    std::string mErr; // standard error (the tool's console lines and its own)
};

// What was written to `file` from its start; the file is closed.
inline std::string QvToolTakeFile(FILE* file) {
    std::string text;
    std::fflush(file);
    std::rewind(file);
    char buffer[8192];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, got);
    std::fclose(file);
    return text;
}

// `words` follow "qvtool".
inline QvToolRunOutput RunQvTool(const std::vector<std::string>& words) {
    std::vector<std::string> kept{"qvtool"};
    kept.insert(kept.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : kept)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    QvToolRunOutput run;
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    if (!out || !err)
        return run;
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(1), savedErr = dup(2);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    run.mCode = QvToolRun(int(kept.size()), argv.data());
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    run.mOut = QvToolTakeFile(out);
    run.mErr = QvToolTakeFile(err);
    return run;
}

inline std::string Describe(const std::vector<std::string>& words, const QvToolRunOutput& run) {
    std::string text = "qvtool";
    for (const std::string& word : words)
        text += " " + word;
    return text + " -> " + std::to_string(run.mCode) + "\nstderr:\n" + run.mErr;
}

// The demo archive's entries, name and bytes, in table order.
struct DemoEntry {
    std::string mName;
    std::vector<uint8_t> mBytes;
};

inline std::vector<DemoEntry> ReadDemoEntries() {
    std::vector<DemoEntry> entries;
    QVArchive archive;
    EXPECT_TRUE(archive.Mount(String(DEMO_ARCHIVE_PATH))) << DEMO_ARCHIVE_PATH;
    for (const QVArchive::FileInfo& info : archive.GetFileTable()) {
        FileInterface* file = archive.OpenFile(String(info.mpName), FileInterface::kModeRead);
        EXPECT_NE(file, nullptr) << info.mpName;
        if (!file)
            continue;
        DemoEntry entry{info.mpName, std::vector<uint8_t>(size_t(file->GetSize() > 0 ? file->GetSize() : 0))};
        EXPECT_EQ(file->Read(entry.mBytes.data(), int32_t(entry.mBytes.size())), int32_t(entry.mBytes.size()));
        archive.CloseFile(file);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The dump that reads an extension, or null for the kinds no dump reads (scripts, fonts, input
// maps, WAV sounds).
inline const char* DumpOfExtension(const std::string& extension) {
    static const struct {
        const char* mExtension;
        const char* mCommand;
    } kDumps[] = {
        {"prop", "prop-dump"},     {"scene", "scene-dump"},  {"save", "save-dump"},   {"k3fxb", "fx"},
        {"d3dtx", "tex-info"},     {"d3dmesh", "mesh-info"}, {"anm", "anim-dump"},    {"chore", "chore-dump"},
        {"ptable", "ptable-dump"}, {"skl", "skl-dump"},      {"style", "style-dump"}, {"sgm", "sgm-dump"},
        {"aam", "aam-dump"},       {"wbox", "wbox-dump"},    {"aud", "aud-dump"},     {"vox", "vox-dump"},
        {"langdb", "langdb-dump"}, {"landb", "langdb-dump"}, {"llm", "langdb-dump"},  {"dlog", "dlg-dump"},
        {"dss", "dlg-dump"},       {"dlg", "dlg-old-dump"},
    };
    for (const auto& dump : kDumps) {
        if (extension == dump.mExtension)
            return dump.mCommand;
    }
    return nullptr;
}

inline std::string ExtensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// The dump's words for one source form: "fx" reads through "fx dump".
inline std::vector<std::string> DumpWords(const char* command, std::vector<std::string> source) {
    std::vector<std::string> words{command};
    if (std::string(command) == "fx")
        words.push_back("dump");
    words.insert(words.end(), source.begin(), source.end());
    return words;
}
