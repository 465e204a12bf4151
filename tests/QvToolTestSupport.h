#pragma once
// Running a qvtool command's work inside a test: its standard output and the lines of the tool's own
// console, each captured in a temporary file.
#include "common/TypeRegistrationForTests.h"
#include "core/ConsoleBase.h"
#include "resource/TempTree.h"
#include "tools/qvtool/QvToolCommands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// What was written to `file` from its start; the file is closed.
inline std::string QvToolReadBack(FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, got);
    std::fclose(file);
    return text;
}

struct QvToolRunResult {
    int mResult = -1;    // the exit code
    std::string mOutput; // standard output
    std::string mErrors; // the tool console's lines
};

// `command(FILE* out)` runs with the tool's console in place of the test's engine console, which is
// put back afterwards; it answers the exit code.
template <class Command>
QvToolRunResult RunQvToolCaptured(Command command) {
    FILE* out = std::tmpfile();
    FILE* errors = std::tmpfile();
    ConsoleBase* testConsole = GetEngineConsole();
    SetEngineConsole(nullptr);
    QvToolRunResult run;
    {
        QvToolConsole console(errors);
        run.mResult = command(out);
    }
    SetEngineConsole(testConsole);
    run.mOutput = QvToolReadBack(out);
    run.mErrors = QvToolReadBack(errors);
    return run;
}

// Each of `lines` stands somewhere in a command's output `text`; `label` names the case.
inline void ExpectQvToolLines(const std::string& text, const std::vector<std::string>& lines, const char* label) {
    for (const std::string& line : lines)
        EXPECT_NE(text.find(line), std::string::npos) << label << ": no \"" << line << "\" in\n" << text;
}

// A fixture over `Base` whose tests lay files into a temporary home folder for the command.
template <class Base>
class QvToolHomeTest : public Base {
protected:
    // The tool registers every type before a command runs; so does the test.
    void SetUp() override {
        Base::SetUp();
        RegisterTypesForTests();
    }

    void Lay(const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_FALSE(bytes.empty());
        std::ofstream file(mTree.Path(name), std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    TempTree mTree;
    std::string mErrors; // the tool console's lines of the last run
};
