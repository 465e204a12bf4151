#pragma once
#include "core/Callbacks/CallbackList.h"
#include "core/String.h"
#include "core/TextBuffer.h"

#include <cstdarg>
#include <cstdint>
#include <ostream>
#include <streambuf>

// The engine console: an output stream whose finished lines, stamped with the current message level
// and category, go to the listeners and into a 2048-byte ring of recent lines. Main thread only.
//
// Reporting sites set the level (0 to 5) and a category (one of the ConsoleCategory texts, or null)
// before they write; every line takes the values current at its newline.
class ConsoleBase : public std::ostream {
public:
    static constexpr int32_t kRingSize = 2048;
    static constexpr int32_t kPrintfLimit = 1024;

    // Collects inserted characters and hands them to the console at each sync (the stream is
    // unit-buffered, so every insertion ends with one).
    class ConsoleStreamBuf : public std::streambuf {
    public:
        static constexpr int32_t kPutAreaStart = 128;
        static constexpr int32_t kPutAreaEnd = 3840;

        explicit ConsoleStreamBuf(ConsoleBase* console);
        ConsoleBase* GetConsole() const { return mpConsole; }

    protected:
        int sync() override;
        int_type overflow(int_type c) override;
        int_type underflow() override { return 0; }

    private:
        char mBuffer[4096];
        ConsoleBase* mpConsole;
    };

    ConsoleBase();
    ~ConsoleBase() override;
    ConsoleBase(const ConsoleBase&) = delete;
    ConsoleBase& operator=(const ConsoleBase&) = delete;

    void PutChar(char c);
    // Formats into a 1024-byte buffer; longer text is cut.
    void Printf(const char* format, va_list arguments);
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void SetLevel(int32_t level) { mMessageLevel = level; }
    void SetCategory(const char* category) { mpCategory = category; }
    void SetLevelAndCategory(int32_t level, const char* category) {
        mMessageLevel = level;
        mpCategory = category;
    }
    int32_t GetLevel() const { return mMessageLevel; }
    const char* GetCategory() const { return mpCategory; }
    // The verbosity threshold scripts set; stored for the console's readers.
    void SetVerbosity(int32_t verbosity) { mVerbosity = verbosity; }
    int32_t GetVerbosity() const { return mVerbosity; }

    // Listeners take a const TextBuffer::Line&; the list owns them.
    CallbackList& GetListeners() { return mListeners; }
    TextBuffer& GetTextBuffer() { return mTextBuffer; }
    const String& GetName() const { return mName; }

private:
    CallbackList mListeners;
    ConsoleStreamBuf mStreamBuf;
    TextBuffer mTextBuffer;
    String mName{"Unnamed console"};
    int32_t mMessageLevel = 0;
    const char* mpCategory = nullptr;
    int32_t mVerbosity = 0;
};

// The process-wide engine console; null until the engine start sets it (and in tests that don't).
ConsoleBase* GetEngineConsole();
void SetEngineConsole(ConsoleBase* console);

// Resets the engine console's level to 0 and its category to none, then prints. Nothing without an
// engine console.
void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
