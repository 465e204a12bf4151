/*
 * Registers a listener on the engine console for the object's lifetime and stores a copy of each
 * line it receives, in order, for tests to query. The constructor borrows the current console or
 * installs its own, OnLine appends to mLines, and the destructor unregisters before an owned
 * console is destroyed.
 */
#pragma once
// Captures the lines that reach the engine console, for failure-path tests:
//     ConsoleCapture capture;
//     EXPECT_FALSE(Load("missing.prop"));
//     EXPECT_TRUE(capture.Contains("missing.prop"));
//     EXPECT_EQ(capture.Last().mpCategory, kConsoleCategoryFileSystem);
// When no engine console exists the capture makes one for its own lifetime.
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/ConsoleBase.h"
#include "core/ConsoleCategory.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

struct CapturedLine {
    std::string mText;
    int32_t mLevel = 0;
    // Only the pointer is kept, so the category string must outlive the captured line; mText is a
    // copy.
    const char* mpCategory = nullptr;

    std::string Category() const { return mpCategory ? mpCategory : ""; }
};

class ConsoleCapture {
public:
    ConsoleCapture() {
        mpConsole = GetEngineConsole();
        if (!mpConsole) {
            mpOwnedConsole = std::make_unique<ConsoleBase>();
            mpConsole = mpOwnedConsole.get();
            SetEngineConsole(mpConsole);
        }
        mpConsole->GetListeners().Add(new Listener(this, &ConsoleCapture::OnLine));
    }

    ~ConsoleCapture() {
        // Removal goes by a second listener built from the same object and method, as the pointer
        // given to Add is not kept.
        Listener probe(this, &ConsoleCapture::OnLine);
        mpConsole->GetListeners().Remove(&probe);
        // A different console installed in the meantime stays in place.
        if (mpOwnedConsole && GetEngineConsole() == mpOwnedConsole.get())
            SetEngineConsole(nullptr);
    }

    // The registered listener holds this object's address, which a copy would not share.
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    ConsoleBase& Console() { return *mpConsole; }
    const std::vector<CapturedLine>& Lines() const { return mLines; }
    size_t Count() const { return mLines.size(); }
    bool Empty() const { return mLines.empty(); }
    // Needs at least one captured line; check Empty() first.
    const CapturedLine& Last() const { return mLines.back(); }
    void Clear() { mLines.clear(); }

    // The first line whose text contains the fragment, or null.
    const CapturedLine* Find(const char* fragment) const {
        // The returned pointer goes stale once another line is captured or Clear() runs, since
        // mLines may reallocate.
        for (const CapturedLine& line : mLines) {
            if (line.mText.find(fragment) != std::string::npos)
                return &line;
        }
        return nullptr;
    }
    bool Contains(const char* fragment) const { return Find(fragment) != nullptr; }

private:
    using Listener = MethodOptimizedImpl<ConsoleCapture, void(const TextBuffer::Line&)>;

    void OnLine(const TextBuffer::Line& line) {
        // The last counted character is dropped: an mLength of 6 keeps 5 characters.
        mLines.push_back({std::string(line.GetText(), size_t(line.mLength - 1)), line.mLevel, line.mpCategory});
    }

    ConsoleBase* mpConsole = nullptr;
    std::unique_ptr<ConsoleBase> mpOwnedConsole;
    std::vector<CapturedLine> mLines;
};
