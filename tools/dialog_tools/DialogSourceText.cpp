/*
 * Turns a line-based dialog text into a DialogResource and, on request, into the bytes of a dialog
 * file. ParseDialogSourceText splits each line into a keyword and a value and passes them to
 * SourceReader, which adds elements through a DialogBuilder and remembers the current dialog,
 * branch, item and exchange. A line's meaning therefore depends on the lines above it. The first
 * line that is refused ends the parse and clears the resource, so SourceReader may report an error
 * after it has already added an element. Links are made once, after the last line.
 */
#include "tools/dialog_tools/DialogSourceText.h"

#include "meta/MetaOperation.h"
#include "meta/resource/ObjectCache.h"
#include "tools/dialog_tools/DialogWriters.h"

#include <cstdlib>
#include <memory>
#include <sstream>

namespace {

// Accepts a whole decimal number only: "12" reads as 12, while "12x" stops strtol at the x and is
// refused. The empty text needs its own test, because strtol would read it as 0 with nothing left
// over. On failure value keeps what it held.
bool ReadInt(const std::string& text, int32_t& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    const long read = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || read < INT32_MIN || read > INT32_MAX)
        return false;
    value = int32_t(read);
    return true;
}

// The mode of that name, read back to its name so that an unknown one is refused.
bool ReadMode(const std::string& text, DialogItem::EnumPlaybackMode& mode) {
    String name(text.c_str());
    DialogItem::EnumPlaybackMode read;
    // Starts at -1 so that the value is defined even if the conversion from text leaves it alone;
    // the trip back to text then decides whether the name was known.
    read.mVal = -1;
    if (PerformMetaOperation(&read, GetDialogPlaybackModeDescription(), nullptr, eMetaOpFromString, &name) != eOpDone)
        return false;
    String back;
    if (PerformMetaOperation(&read, GetDialogPlaybackModeDescription(), nullptr, eMetaOpToString, &back) != eOpDone ||
        back != name)
        return false;
    // Written only after both conversions agree, so a refused name leaves the item's mode as it
    // was.
    mode = read;
    return true;
}

// Holds the position in the text between lines. The pointers refer to elements allocated one by
// one and registered with the resource, so they serve only until the resource is cleared. Starting
// an element resets the pointers to the narrower kinds below it; otherwise an exchange written
// after a new branch would join an item of the previous branch.
class SourceReader {
public:
    explicit SourceReader(DialogResource& resource) : mBuild(resource) {}

    // An empty reason when the line applied.
    std::string Apply(const std::string& keyword, const std::string& value) {
        if (keyword == "dialog") {
            mpDialog = &mBuild.AddDialog(value);
            mpBranch = nullptr;
            mpItem = nullptr;
            mpExchange = nullptr;
            // The element exists by now even when its name is missing; the caller's Clear removes
            // it once the reason comes back.
            return Named(value);
        }
        if (keyword == "branch") {
            if (!mpDialog)
                return "a branch outside a dialog";
            mpBranch = &mBuild.AddBranch(*mpDialog, value);
            mpItem = nullptr;
            mpExchange = nullptr;
            return Named(value);
        }
        if (keyword == "enter_item" || keyword == "choice" || keyword == "exit_item") {
            if (!mpBranch)
                return "an item outside a branch";
            const DialogBranch::ItemList list = keyword == "choice"       ? DialogBranch::eChoices
                                                : keyword == "enter_item" ? DialogBranch::eEnterItems
                                                                          : DialogBranch::eExitItems;
            mpItem = &mBuild.AddItem(*mpBranch, list, value);
            mpExchange = nullptr;
            return Named(value);
        }
        if (keyword == "solo") {
            // A solo item belongs to no branch, so the dialog and branch are dropped: a "branch"
            // or "choice" line after it is refused until a new dialog, or a dialog and branch, has
            // been opened.
            mpDialog = nullptr;
            mpBranch = nullptr;
            mpItem = &mBuild.AddSoloItem(value);
            mpExchange = nullptr;
            return Named(value);
        }
        if (keyword == "text") {
            // "text NAME ID": a named text of the resource, shown from that language record.
            const size_t space = value.find_last_of(" \t");
            int32_t id = 0;
            if (space == std::string::npos || !ReadInt(value.substr(space + 1), id))
                return "a text takes a name and a language id";
            mpDialog = nullptr;
            mpBranch = nullptr;
            mpItem = nullptr;
            mpExchange = nullptr;
            mBuild.AddText(value.substr(0, value.find_first_of(" \t")), id);
            return std::string();
        }
        if (keyword == "exchange") {
            if (!mpItem)
                return "an exchange outside an item";
            mpExchange = &mBuild.AddExchange(*mpItem);
            // An exchange has no name, so here an empty value is the good case, the reverse of
            // Named.
            return value.empty() ? std::string() : "an exchange takes no value";
        }
        if (keyword == "line" || keyword == "chore") {
            if (!mpExchange)
                return keyword + " outside an exchange";
            if (keyword == "chore") {
                // The chore is a single field, so a second "chore" line replaces the first, while
                // each "line" keyword adds another line to the exchange.
                mpExchange->mhChore.SetObject(String(value.c_str()));
                return Named(value);
            }
            int32_t id = 0;
            if (!ReadInt(value, id))
                return "a line takes a language id";
            mBuild.AddLine(*mpExchange, id);
            return std::string();
        }
        if (keyword == "display" || keyword == "mode" || keyword == "link" || keyword == "exit_trigger") {
            if (!mpItem)
                return keyword + " outside an item";
            if (keyword == "display")
                return ReadInt(value, mpItem->mDispTextProxy.mLangID) ? std::string() : "display takes a language id";
            if (keyword == "mode")
                return ReadMode(value, mpItem->mPlaybackMode) ? std::string() : "no playback mode \"" + value + "\"";
            if (keyword == "link") {
                // Stored as a name and not looked up here, so a link may point to a branch that
                // appears further down the text.
                mpItem->mBranchLink = value.c_str();
                return Named(value);
            }
            return ReadInt(value, mpItem->mExitTrigger) ? std::string() : "exit_trigger takes a number";
        }
        return "unknown keyword \"" + keyword + "\"";
    }

private:
    static std::string Named(const std::string& value) { return value.empty() ? "a name is missing" : std::string(); }

    DialogBuilder mBuild;
    DialogDialog* mpDialog = nullptr;
    DialogBranch* mpBranch = nullptr;
    DialogItem* mpItem = nullptr;
    DialogExchange* mpExchange = nullptr;
};

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

bool ParseDialogSourceText(const std::string& text, const char* name, DialogResource& resource, std::string& error) {
    resource.Clear();
    resource.SetName(String(name));
    SourceReader reader(resource);
    std::stringstream stream(text);
    int32_t number = 0;
    for (std::string line; std::getline(stream, line);) {
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the line in the source text.
        ++number;
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        // With no blank in the line, substr takes the whole of it as the keyword and the value
        // stays empty, as for "exchange".
        const size_t space = trimmed.find_first_of(" \t");
        const std::string keyword = trimmed.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : Trim(trimmed.substr(space));
        const std::string reason = reader.Apply(keyword, value);
        if (!reason.empty()) {
            error = "line " + std::to_string(number) + ": " + reason;
            resource.Clear();
            return false;
        }
    }
    resource.LinkAll();
    // The next free id of each kind, as an editor would have left them (ids run from 1 in order).
    resource.miNextDialogID = int32_t(resource.GetDialogs().size()) + 1;
    resource.miNextBranchID = int32_t(resource.GetBranches().size()) + 1;
    resource.miNextItemID = int32_t(resource.GetItems().size()) + 1;
    resource.miNextExchangeID = int32_t(resource.GetExchanges().size()) + 1;
    resource.miNextLineID = int32_t(resource.GetLines().size()) + 1;
    resource.miNextTextID = int32_t(resource.GetTexts().size()) + 1;
    return true;
}

std::vector<uint8_t> MakeDlgBytesFromSourceText(const std::string& text, const char* name, std::string& error) {
    // Handles keep their names only while a cache knows them, so one lives until the bytes are written.
    std::unique_ptr<ObjectCache> cache;
    if (!ObjectCache::Get())
        cache = std::make_unique<ObjectCache>();
    // Declared after the cache, so on each return path the resource is destroyed before a private
    // cache goes.
    DialogResource resource;
    if (!ParseDialogSourceText(text, name, resource, error))
        return {};
    std::vector<uint8_t> bytes = MakeDlgBytes(resource);
    if (bytes.empty())
        error = "the dialog file does not write";
    resource.Clear();
    return bytes;
}
