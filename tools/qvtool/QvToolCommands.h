#pragma once
#include <cstdio>
// The commands of qvtool. Each command lives in its own file and takes the arguments after its
// name (argv[0] is the command name); it answers the process exit code. To add one: declare it
// here, list it in main.cpp's table, and put its file in this folder (the build globs it).

int QvToolArchive(int argc, char** argv);
int QvToolPropDump(int argc, char** argv);
// prop-dump's work on an open output (tests call it directly); the exit code.
int QvToolPropDumpTo(FILE* out, const char* homePath, const char* name);

// Reading zip files for `archive ls` and `archive cat`. The zip directory code fills these from
// its own file (a static initialiser); while they are null the tool says zip reading is missing.
struct QvToolZipHandlers {
    int (*mpList)(const char* path) = nullptr;
    int (*mpCat)(const char* path, const char* name) = nullptr;
};
QvToolZipHandlers& GetQvToolZipHandlers();

// Engine console lines go to standard error for as long as this lives.
class QvToolConsole {
public:
    QvToolConsole();
    ~QvToolConsole();
    QvToolConsole(const QvToolConsole&) = delete;
    QvToolConsole& operator=(const QvToolConsole&) = delete;
};
