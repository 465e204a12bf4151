/*
 * Checks a source tree against a list that puts its libraries in order, where code may use its own
 * row of the list and earlier ones. ParseLibraryOrder turns the list's text into a LibraryOrder,
 * whose row numbers, libraries first and then the other folders, are what the checks compare. Each
 * check reads the tree or a text it is given and returns its faults as messages, none when all
 * agrees. Sources, CMake files and the README are scanned as plain text, line by line or by
 * search, so a construct counts only in the form the scan looks for.
 */
#include "LayerMap.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Splits at white space of any length, so no word is empty and a blank line gives no words.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Blank lines are kept, so index i is line i + 1 in the messages. A newline at the very end adds
// no extra line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The comparison is exact, so upper-case extensions and others such as .hpp are not counted as
// sources.
bool IsSourceFile(const fs::path& path) {
    const std::string extension = path.extension().string();
    return extension == ".h" || extension == ".cpp" || extension == ".c" || extension == ".inl";
}

// Works on the path text alone without asking the disk, so path has to begin with root as it is
// spelled here.
std::string Relative(const fs::path& root, const fs::path& path) { return path.lexically_relative(root).string(); }

// Every source file of the folders, sorted, as paths relative to the root.
std::vector<std::string> FilesOfFolders(const fs::path& root, const std::vector<std::string>& folders) {
    std::vector<std::string> files;
    for (const std::string& folder : folders) {
        // A listed folder may be absent from the tree. Without this check the iterator would
        // throw.
        if (!fs::is_directory(root / folder))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (entry.is_regular_file() && IsSourceFile(entry.path()))
                files.push_back(Relative(root, entry.path()));
        }
    }
    // Directory iteration has no fixed order. Sorting makes the faults come out in the same order
    // on every run.
    std::sort(files.begin(), files.end());
    return files;
}

// Gathers the library's folders from the folder map, as a library can own several. A name that
// owns no folder gives an empty list.
std::vector<std::string> FilesOfLibrary(const fs::path& root, const LibraryOrder& order, const std::string& library) {
    std::vector<std::string> folders;
    for (const auto& [folder, owner] : order.mLibraryOf) {
        if (owner == library)
            folders.push_back(folder);
    }
    return FilesOfFolders(root, folders);
}

// An include as read from the source, with its line counted from 1.
struct Include {
    int mLine = 0;
    std::string mTarget; // as written between the quotes
};

// Conditional blocks are not evaluated, so includes in every branch of an #if count. A file that
// cannot be opened gives no includes.
std::vector<Include> ReadIncludes(const fs::path& path) {
    std::vector<Include> includes;
    std::ifstream in(path);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // Here at is the first character that is not blank, which must be the '#'. It then moves
        // past the blanks after it, so "  #  include" is found as well.
        size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line[at] != '#')
            continue;
        at = line.find_first_not_of(" \t", at + 1);
        if (at == std::string::npos || line.compare(at, 7, "include") != 0)
            continue;
        // The tree's own headers are included with quotes; a bracketed one is the system's, even
        // when its folder shares a library's name (<net/if.h>).
        at = line.find_first_of("\"<", at + 7);
        if (at == std::string::npos || line[at] != '"')
            continue;
        // The target is the text between the two quotes. A line without the closing quote is
        // passed over.
        const size_t end = line.find('"', at + 1);
        if (end != std::string::npos)
            includes.push_back({number, line.substr(at + 1, end - at - 1)});
    }
    return includes;
}

// "core/io/File.h" gives "core". A path without a slash comes back whole, because substr then
// takes everything.
std::string FirstComponent(const std::string& path) { return path.substr(0, path.find('/')); }

// The folders at the tree's top that are not hidden (library folders and the rest).
std::set<std::string> TopFolders(const fs::path& root) {
    std::set<std::string> folders;
    for (const auto& entry : fs::directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        // The "build" folder is left out too, so build output in the tree is not reported as an
        // unlisted folder.
        if (entry.is_directory() && !name.empty() && name[0] != '.' && name != "build")
            folders.insert(name);
    }
    return folders;
}

// The folders the CMakeLists.txt files of the tree add to a target's include path
// (target_include_directories with ${PROJECT_SOURCE_DIR}/... or ${CMAKE_CURRENT_SOURCE_DIR}/...),
// relative to the root.
std::vector<std::string> IncludeFolders(const fs::path& root, const std::vector<std::string>& folders) {
    // The root's own list comes first, by hand, because the walk below only enters the given
    // folders.
    std::vector<fs::path> lists{"CMakeLists.txt"};
    for (const std::string& folder : folders) {
        if (!fs::is_directory(root / folder))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (entry.is_regular_file() && entry.path().filename() == "CMakeLists.txt")
                lists.push_back(entry.path().lexically_relative(root));
        }
    }
    std::set<std::string> found;
    for (const fs::path& list : lists) {
        const std::string text = ReadTextFile(root / list);
        // Takes each call up to its first ')'. The first word is the function name with the target
        // stuck to it, so it matches neither variable.
        for (size_t at = text.find("target_include_directories("); at != std::string::npos;
             at = text.find("target_include_directories(", at + 1)) {
            std::istringstream call(text.substr(at, text.find(')', at) - at));
            for (std::string word; call >> word;) {
                // Pairs each variable with the folder it stands for, relative to the root: nothing
                // for the project, the list's own folder for the current one.
                for (const auto& [variable, base] : {std::pair<std::string, fs::path>{"${PROJECT_SOURCE_DIR}", ""},
                                                     {"${CMAKE_CURRENT_SOURCE_DIR}", list.parent_path()}}) {
                    // The extra 1 skips the slash after the variable. In tests/CMakeLists.txt,
                    // "${CMAKE_CURRENT_SOURCE_DIR}/include" leaves "include" and gives
                    // "tests/include". With the slash kept, the rest would be an absolute path and
                    // would replace the base. A word that is only the variable adds 0 and gives
                    // the base itself.
                    if (word.rfind(variable, 0) == 0)
                        found.insert((base / word.substr(variable.size() + (word.size() > variable.size())))
                                         .lexically_normal()
                                         .string());
                }
            }
        }
    }
    std::vector<std::string> result;
    for (std::string folder : found) {
        // A base joined with an empty rest ends in a slash, as "tests/", which is cut to "tests".
        // The root itself, empty or ".", is dropped because ResolveInclude searches it anyway.
        if (!folder.empty() && folder != "." && folder.back() == '/')
            folder.pop_back();
        if (!folder.empty() && folder != ".")
            result.push_back(folder);
    }
    return result;
}

// The file an include names, relative to the root, searched as the compiler does: beside the
// including file, from the root, then from the include folders; empty when none holds it.
std::string ResolveInclude(const fs::path& root, const std::string& file, const std::string& target,
                           const std::vector<std::string>& includeFolders) {
    // The order decides, since the first base that holds the file wins.
    std::vector<fs::path> bases{fs::path(file).parent_path(), fs::path()};
    bases.insert(bases.end(), includeFolders.begin(), includeFolders.end());
    for (const fs::path& base : bases) {
        // Normalizing lets "../core/Ptr.h" included from scene/Agent.h become "core/Ptr.h". A path
        // that still begins with ".." has left the tree and is not accepted.
        const fs::path candidate = (base / target).lexically_normal();
        if (!candidate.empty() && *candidate.begin() != ".." && fs::is_regular_file(root / candidate))
            return candidate.string();
    }
    return std::string();
}

std::string Where(const std::string& file, int line) { return file + ":" + std::to_string(line) + ": "; }

// "script_api" -> "ScriptApi".
std::string CamelCase(const std::string& folder) {
    std::string camel;
    // Starts as true so the first letter is raised too. An underscore writes nothing and only
    // marks the next letter.
    bool upper = true;
    for (char c : folder) {
        if (c == '_') {
            upper = true;
            continue;
        }
        // The cast is needed because toupper is undefined for negative values, which a plain char
        // can hold.
        camel += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return camel;
}

// "ScriptApi" -> "script_api".
std::string FolderOfCamelCase(const std::string& camel) {
    // Every capital starts a new word, so a run of capitals is split: "IOFile" becomes "i_o_file".
    // Digits stay with the word before them.
    std::string folder;
    for (char c : camel) {
        if (std::isupper(static_cast<unsigned char>(c))) {
            if (!folder.empty())
                folder += '_';
            folder += char(std::tolower(static_cast<unsigned char>(c)));
        } else {
            folder += c;
        }
    }
    return folder;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The names between backticks in a table cell, without a trailing '/'.
std::vector<std::string> BacktickedNames(const std::string& cell) {
    // "`core/`, `meta/`" gives core and meta. The search goes on after each closing tick, so ticks
    // are taken in pairs and one left over at the end is ignored.
    std::vector<std::string> names;
    for (size_t at = cell.find('`'); at != std::string::npos;) {
        const size_t end = cell.find('`', at + 1);
        if (end == std::string::npos)
            break;
        std::string name = cell.substr(at + 1, end - at - 1);
        if (!name.empty() && name.back() == '/')
            name.pop_back();
        names.push_back(name);
        at = cell.find('`', end + 1);
    }
    return names;
}

} // namespace

// The rank is the library's place in the list, from 0. A lower rank may be used by a higher one,
// and -1 means not listed.
int LibraryOrder::RankOfLibrary(const std::string& library) const {
    const auto found = std::find(mLibraries.begin(), mLibraries.end(), library);
    return found == mLibraries.end() ? -1 : int(found - mLibraries.begin());
}

// Two lookups: folder to library, then library to rank. Folders on a "folders" line belong to no
// library and give -1; RowOfFolder covers those.
int LibraryOrder::RankOfFolder(const std::string& folder) const {
    const auto found = mLibraryOf.find(folder);
    return found == mLibraryOf.end() ? -1 : RankOfLibrary(found->second);
}

int LibraryOrder::RowOfFolder(const std::string& folder) const {
    if (mLibraryOf.count(folder))
        return RankOfFolder(folder);
    // These rows are numbered on from the libraries. With three libraries, a folder on the second
    // "folders" line is in row 4.
    for (size_t row = 0; row < mOtherRows.size(); ++row) {
        if (std::find(mOtherRows[row].begin(), mOtherRows[row].end(), folder) != mOtherRows[row].end())
            return int(mLibraries.size() + row);
    }
    return -1;
}

// Takes the numbers RowOfFolder returns. -1 and numbers past the end give "none", so a message can
// be built without checking first.
std::string LibraryOrder::RowName(int row) const {
    if (row >= 0 && row < int(mLibraries.size()))
        return "library " + mLibraries[row];
    if (row < 0 || row >= RowCount())
        return "none";
    std::string name = "folders ";
    // 8 is the length of "folders ", so a comma is written only once a folder is there: "folders
    // tests/, tools/".
    for (const std::string& folder : mOtherRows[row - mLibraries.size()])
        name += (name.size() > 8 ? ", " : "") + folder + "/";
    return name;
}

// A line is a library's name followed by its folders, or the word "folders" followed by folders of
// no library. Blank lines and lines starting with '#' are skipped. The order of the lines is the
// ranking.
LibraryOrder ParseLibraryOrder(const std::string& text) {
    LibraryOrder order;
    for (const std::string& line : Lines(text)) {
        std::vector<std::string> words = Words(line);
        if (words.empty() || words[0][0] == '#')
            continue;
        if (words[0] == "folders") {
            order.mOtherRows.emplace_back(words.begin() + 1, words.end());
            continue;
        }
        order.mLibraries.push_back(words[0]);
        // mLibraryOf answers which library owns a folder, while mFolders keeps the order of the
        // list. If a folder is named twice, the map keeps the last owner and mFolders has both
        // entries.
        for (size_t i = 1; i < words.size(); ++i) {
            order.mLibraryOf[words[i]] = words[0];
            order.mFolders.push_back(words[i]);
        }
    }
    return order;
}

std::string ReadTextFile(const fs::path& path) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
    // so callers simply find nothing in it.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> FindWrongIncludes(const fs::path& root, const LibraryOrder& order) {
    std::vector<std::string> faults;
    const std::set<std::string> top = TopFolders(root);
    // Takes in the library folders and the other rows. Files outside them are not read, so ownRow
    // below is a real row and not -1.
    std::vector<std::string> listed = order.mFolders;
    for (const std::vector<std::string>& row : order.mOtherRows)
        listed.insert(listed.end(), row.begin(), row.end());
    const std::vector<std::string> includeFolders = IncludeFolders(root, listed);
    for (const std::string& file : FilesOfFolders(root, listed)) {
        const std::string own = FirstComponent(file);
        const int ownRow = order.RowOfFolder(own);
        for (const Include& include : ReadIncludes(root / file)) {
            // A header the tree does not hold (the system's, one the build writes) counts only when
            // it names a folder of the tree.
            const std::string found = ResolveInclude(root, file, include.mTarget, includeFolders);
            const std::string folder = FirstComponent(found.empty() ? include.mTarget : found);
            if (!top.count(folder) || folder == own)
                continue;
            const int row = order.RowOfFolder(folder);
            // The resolved path is added when it differs from the written one, as in includes
            // "Ptr.h" (core/Ptr.h), so the reader sees which folder was meant.
            const std::string what = Where(file, include.mLine) + "includes \"" + include.mTarget + "\"" +
                                     (found.empty() || found == include.mTarget ? "" : " (" + found + ")");
            if (row < 0)
                faults.push_back(what + " of " + folder + "/, which cmake/LibraryOrder.txt does not list");
            else if (row > ownRow)
                faults.push_back(what + " of " + order.RowName(row) + ", listed after " + order.RowName(ownRow) +
                                 ", its own");
        }
    }
    return faults;
}

std::vector<std::string> FindUnlistedFolders(const fs::path& root, const LibraryOrder& order) {
    std::vector<std::string> faults;
    for (const std::string& folder : TopFolders(root)) {
        if (order.RowOfFolder(folder) < 0)
            faults.push_back(folder + "/: a folder that cmake/LibraryOrder.txt does not list");
    }
    return faults;
}

// Each line of linksText is a library, a colon and its links parted by commas, such as
// "scene:core,meta". Names are compared as they stand, blanks included.
std::vector<std::string> CheckLinks(const fs::path& root, const LibraryOrder& order, const std::string& linksText) {
    std::vector<std::string> faults;
    std::map<std::string, std::set<std::string>> linksOf;
    for (const std::string& line : Lines(linksText)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // The entry is made even when no link follows, so a library without links still has its
        // includes checked. Two lines for one library are merged.
        std::set<std::string>& links = linksOf[line.substr(0, colon)];
        std::istringstream in(line.substr(colon + 1));
        for (std::string link; std::getline(in, link, ',');) {
            if (!link.empty())
                links.insert(link);
        }
    }
    for (const auto& [library, links] : linksOf) {
        const int own = order.RankOfLibrary(library);
        std::set<std::string> used;
        for (const std::string& file : FilesOfLibrary(root, order, library)) {
            for (const Include& include : ReadIncludes(root / file)) {
                // Here the include's first folder as written decides. Includes of the library's
                // own folders and of folders that belong to no library are left out of used.
                const auto found = order.mLibraryOf.find(FirstComponent(include.mTarget));
                if (found != order.mLibraryOf.end() && found->second != library)
                    used.insert(found->second);
            }
        }
        for (const std::string& link : links) {
            // The equal case catches a library that links itself. A link that is not in the list
            // has rank -1, passes this test and is reported below as not included, since used
            // holds only listed libraries.
            if (order.RankOfLibrary(link) >= own)
                faults.push_back("library " + library + " links " + link + ", listed after it");
            else if (!used.count(link))
                faults.push_back("library " + library + " links " + link + ", and no file of it includes any of " +
                                 link);
        }
        // What it includes must come with its links, directly or through theirs.
        std::set<std::string> reached;
        // Walks the links of links. If scene links meta and meta links core, scene may include
        // core without linking it itself.
        std::vector<std::string> pending(links.begin(), links.end());
        while (!pending.empty()) {
            const std::string next = pending.back();
            pending.pop_back();
            // A library already reached is not expanded again, so a circle of links ends. One
            // without a line in linksText is reached but leads no further.
            if (!reached.insert(next).second || !linksOf.count(next))
                continue;
            pending.insert(pending.end(), linksOf.at(next).begin(), linksOf.at(next).end());
        }
        for (const std::string& needed : used) {
            if (!reached.count(needed))
                faults.push_back("library " + library + " includes " + needed + " but does not link it");
        }
    }
    return faults;
}

std::vector<std::string> CheckLayoutTable(const LibraryOrder& order, const std::string& readme) {
    std::vector<std::string> faults;
    const std::vector<std::string> lines = Lines(readme);
    bool inLayout = false;
    int next = 0; // the row of the list the next table row must be
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("## ", 0) == 0) {
            // Any other "## " heading ends the section. Deeper headings start with "###" and do
            // not match, so they leave it open.
            inLayout = line == "## Layout";
            continue;
        }
        // Table rows count only when the first cell opens with a backtick, which passes over the
        // header and the line of dashes.
        if (!inLayout || line.rfind("| `", 0) != 0)
            continue;
        std::vector<std::string> cells;
        // Dropping the first '|' makes cell 0 the first column: "| `core/` | `core` |" gives
        // "`core/`" and "`core`".
        std::istringstream in(line.substr(1));
        for (std::string cell; std::getline(in, cell, '|');)
            cells.push_back(Trim(cell));
        const std::vector<std::string> folders = BacktickedNames(cells.empty() ? std::string() : cells[0]);
        if (folders.empty())
            continue;
        const std::string where = "README.md:" + std::to_string(i + 1) + ": ";
        const int row = order.RowOfFolder(folders[0]);
        if (row < 0) {
            faults.push_back(where + "the row of " + folders[0] + "/, which cmake/LibraryOrder.txt does not list");
            continue;
        }
        const std::string name = order.RowName(row);
        if (row != next) {
            faults.push_back(where + "the row of " + name + " comes where cmake/LibraryOrder.txt has " +
                             order.RowName(next));
            // Goes on from the row that was found, so one gap gives one fault. With rows 0, 2, 3
            // the fault comes at 2, where 1 was due, and 3 is then as expected.
            next = row;
        }
        ++next;
        const bool isLibrary = row < int(order.mLibraries.size());
        std::vector<std::string> expected;
        if (isLibrary) {
            // Folders are collected in list order and compared as vectors, so a table row must
            // name the same folders in the same order.
            for (const std::string& folder : order.mFolders) {
                if (order.mLibraryOf.at(folder) == order.mLibraries[row])
                    expected.push_back(folder);
            }
        } else {
            expected = order.mOtherRows[row - order.mLibraries.size()];
        }
        if (folders != expected)
            faults.push_back(where + "the row of " + name + " names other folders than the list");
        const std::vector<std::string> named = BacktickedNames(cells.size() > 1 ? cells[1] : std::string());
        // A library's row names that library in its second cell. A row of other folders must have
        // no name in backticks there.
        if (named != (isLibrary ? std::vector<std::string>{order.mLibraries[row]} : std::vector<std::string>{}))
            faults.push_back(where + "the row of " + name + " names another library");
    }
    // After the last table row, next should be one past the list's last row. Anything else means
    // the table stopped early.
    if (next != order.RowCount())
        faults.push_back("README.md: the layout table lacks rows for the list's lines from " + order.RowName(next));
    return faults;
}

std::vector<std::string> CheckWiringList(const LibraryOrder& order, const std::string& source) {
    std::vector<std::string> faults;
    const std::vector<std::string> lines = Lines(source);
    // -1 lets the first installed folder stand anywhere in the list.
    int last = -1;
    std::string lastFolder;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string line = Trim(lines[i]);
        if (line.rfind("Install", 0) != 0 || line.find("Folder();") == std::string::npos)
            continue;
        // 7 is the length of "Install". "InstallScriptApiFolder();" leaves "ScriptApi", which
        // becomes "script_api".
        const std::string camel = line.substr(7, line.find("Folder();") - 7);
        const std::string folder = FolderOfCamelCase(camel);
        const std::string where = "script_api/EngineFolders.cpp:" + std::to_string(i + 1) + ": ";
        const auto found = std::find(order.mFolders.begin(), order.mFolders.end(), folder);
        if (found == order.mFolders.end()) {
            faults.push_back(where + "installs " + folder + "/, which the list does not name");
            continue;
        }
        const int place = int(found - order.mFolders.begin());
        if (place < last)
            faults.push_back(where + "installs " + folder + "/ after " + lastFolder + "/, which the list names later");
        // Set after a fault too, so each call is compared with the listed one just before it.
        // Calls for unlisted folders never get here and do not disturb the order.
        last = place;
        lastFolder = folder;
    }
    return faults;
}

std::vector<std::string> CheckServiceGroups(const fs::path& root, const LibraryOrder& order) {
    // A service group found in a header: its class name, where it is declared, and the folder
    // named in its kProvider line.
    struct Group {
        std::string mName;
        std::string mFile;
        int mLine = 0;
        std::string mProvider;
    };
    std::vector<std::string> faults;
    std::vector<Group> groups;
    std::map<std::string, std::vector<std::string>> filesOfLibrary;
    std::map<std::string, std::string> textOfLibrary; // every file of it, one after the other
    // Loads every library before checking, because a group's callers and its provider can be in
    // different libraries.
    for (const std::string& library : order.mLibraries) {
        filesOfLibrary[library] = FilesOfLibrary(root, order, library);
        for (const std::string& file : filesOfLibrary[library])
            textOfLibrary[library] += ReadTextFile(root / file);
    }
    for (const auto& [library, files] : filesOfLibrary) {
        for (const std::string& file : files) {
            // Group declarations are looked for in headers only.
            if (fs::path(file).extension() != ".h")
                continue;
            std::ifstream in(root / file);
            int number = 0;
            int inFile = 0;
            for (std::string line; std::getline(in, line);) {
                ++number;
                const std::string text = Trim(line);
                if (text.rfind("class ", 0) == 0 && text.find("public ServiceGroup<") != std::string::npos) {
                    // The name runs from after "class " (6 characters) to the next blank or colon,
                    // so "class SceneServices final : public ..." gives "SceneServices".
                    const size_t end = text.find_first_of(" :", 6);
                    groups.push_back({text.substr(6, end - 6), file, number, std::string()});
                    // Counts the groups of this header alone, for the fault below when there is
                    // more than one.
                    ++inFile;
                } else if (!groups.empty() && groups.back().mFile == file &&
                           text.find("kProvider = \"") != std::string::npos) {
                    // The provider is the text between the quotes. It goes to the last group
                    // found, and the test on mFile keeps a line in another header from changing
                    // it.
                    const size_t at = text.find('"') + 1;
                    groups.back().mProvider = text.substr(at, text.find('"', at) - at);
                }
            }
            if (inFile > 1)
                faults.push_back(file + ": declares " + std::to_string(inFile) + " service groups; one per header");
        }
    }
    for (const Group& group : groups) {
        const std::string where = Where(group.mFile, group.mLine) + group.mName + ": ";
        const std::string folder = FirstComponent(group.mFile);
        // at() finds its key here, because the group's file came from FilesOfLibrary and so lies
        // in a folder of the map.
        const std::string& library = order.mLibraryOf.at(folder);
        if (fs::path(group.mFile).stem() != group.mName)
            faults.push_back(where + "the header is not named after the group");
        // A group provided by script_api must have a name that begins with "ScriptApi".
        if (group.mName.rfind(CamelCase(group.mProvider), 0) != 0)
            faults.push_back(where + "not named after its provider " + group.mProvider + "/");
        // A group lets an earlier library reach a later one. When the provider's library is the
        // same or earlier, the call can be made directly. A provider outside the libraries has
        // rank -1 and is passed over.
        const int providerRank = order.RankOfFolder(group.mProvider);
        if (providerRank >= 0 && providerRank <= order.RankOfLibrary(library))
            faults.push_back(where + "provided by " + group.mProvider +
                             "/, which is no later library: a direct call does");
        // Searches the joined text of the declaring library for a use of the group. Without one,
        // the group is declared in the wrong place.
        if (textOfLibrary.at(library).find(group.mName + "::Get()") == std::string::npos)
            faults.push_back(where + "library " + library + " never calls it: declare it where its callers are");
        // The provider calls its own folder directly; the group is for the folders before it. (Asking
        // which object is installed, without calling through it, is no call.)
        const auto provider = order.mLibraryOf.find(group.mProvider);
        if (provider == order.mLibraryOf.end() || !filesOfLibrary.count(provider->second))
            continue;
        // The final dot limits the search to calls made through the group.
        const std::string call = group.mName + "::Get().";
        for (const std::string& file : filesOfLibrary.at(provider->second)) {
            std::ifstream in(root / file);
            int number = 0;
            for (std::string line; std::getline(in, line);) {
                ++number;
                for (size_t at = line.find(call); at != std::string::npos; at = line.find(call, at + 1)) {
                    // Looks at the character before the match. Searching "SceneServices::Get()."
                    // inside "RenderSceneServices::Get()." finds an 'r' there, so it is another
                    // group's call. At the start of a line a blank stands in.
                    const char before = at > 0 ? line[at - 1] : ' ';
                    if (std::isalnum(static_cast<unsigned char>(before)) || before == '_')
                        continue; // a longer name that ends in this one
                    faults.push_back(Where(file, number) + group.mName + "::Get() in its provider's library " +
                                     provider->second + ": a direct call does");
                    // One fault per line is enough, even if the line calls the group twice.
                    break;
                }
            }
        }
    }
    return faults;
}
