/*
 * Feeds console text from two sources, stream insertions and Printf, through PutChar one character
 * at a time. Insertions gather in the stream buffer until sync passes them on, while Printf
 * formats first and skips that buffer. PutChar finishes a line at its newline, when listeners are
 * called.
 */
#include "core/ConsoleBase.h"

#include <cstdio>

namespace {
ConsoleBase* gpEngineConsole = nullptr;
} // namespace

ConsoleBase* GetEngineConsole() { return gpEngineConsole; }
void SetEngineConsole(ConsoleBase* console) { gpEngineConsole = console; }

ConsoleBase::ConsoleStreamBuf::ConsoleStreamBuf(ConsoleBase* console) : mpConsole(console) {
    // The put area holds 3840 - 128 = 3712 characters before overflow is called.
    setp(mBuffer + kPutAreaStart, mBuffer + kPutAreaEnd);
}

int ConsoleBase::ConsoleStreamBuf::sync() {
    // Text written to any console goes to the engine console once there is one.
    if (gpEngineConsole && mpConsole != gpEngineConsole)
        mpConsole = gpEngineConsole;
    for (char* c = pbase(); c < pptr(); ++c)
        mpConsole->PutChar(*c);
    setp(mBuffer + kPutAreaStart, mBuffer + kPutAreaEnd);
    return 0;
}

ConsoleBase::ConsoleStreamBuf::int_type ConsoleBase::ConsoleStreamBuf::overflow(int_type c) {
    // Pending text goes out first, so the extra character keeps its place in the order.
    if (pptr() > pbase() && sync() != 0)
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof()))
        mpConsole->PutChar(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
}

ConsoleBase::ConsoleBase() : std::ostream(nullptr), mStreamBuf(this), mTextBuffer(kRingSize) {
    // The stream base is built before mStreamBuf exists, so it starts with no buffer; attaching
    // one here also clears the error state that left.
    rdbuf(&mStreamBuf);
    setf(std::ios_base::unitbuf);
}

ConsoleBase::~ConsoleBase() {
    if (gpEngineConsole == this)
        gpEngineConsole = nullptr;
}

void ConsoleBase::PutChar(char c) {
    if (c == '\n') {
        TextBuffer::Line* line = mTextBuffer.GetCurrentLine();
        line->mLevel = mMessageLevel;
        line->mpCategory = mpCategory;
        // Listeners run before the newline enters the ring, while this is still the current line.
        mListeners.Call(line, TextBuffer::Line::GetTypeDescription());
    }
    mTextBuffer.PutChar(c);
}

void ConsoleBase::Printf(const char* format, va_list arguments) {
    char text[kPrintfLimit];
    int length = vsnprintf(text, sizeof(text), format, arguments);
    if (length < 0)
        return;
    // vsnprintf returns the full length wanted: for 1500 characters, only the 1023 that fit are
    // printed.
    if (length >= kPrintfLimit)
        length = kPrintfLimit - 1;
    for (int i = 0; i < length; ++i)
        PutChar(text[i]);
}

void ConsoleBase::Printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    Printf(format, arguments);
    va_end(arguments);
}

void ConsolePrintf(const char* format, ...) {
    ConsoleBase* console = gpEngineConsole;
    if (!console)
        return;
    console->SetLevelAndCategory(0, nullptr);
    va_list arguments;
    va_start(arguments, format);
    console->Printf(format, arguments);
    va_end(arguments);
}
