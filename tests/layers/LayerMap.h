#pragma once
// The checks of the layer map: cmake/LibraryOrder.txt lists the libraries in link order with their
// folders, then the tree's other folders (programs, tools, tests, fuzzers, benchmarks) in rows below
// them. Each check reads sources (or the texts it is given) and answers one line per fault, naming
// the file and line where there is one; an empty answer means the tree follows the map.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

struct LibraryOrder {
    std::vector<std::string> mLibraries;              // in link order
    std::map<std::string, std::string> mLibraryOf;    // folder -> its library
    std::vector<std::string> mFolders;                // every library folder, in list order
    std::vector<std::vector<std::string>> mOtherRows; // "folders" lines: folders of no library, in order

    // The library's place in the list; -1 for a name that is none.
    int RankOfLibrary(const std::string& library) const;
    // The place of the folder's library; -1 for a folder of none.
    int RankOfFolder(const std::string& folder) const;
    // The folder's row: its library's place, or for a folder of no library the place of its
    // "folders" line after every library; -1 for a folder the list does not name.
    int RowOfFolder(const std::string& folder) const;
    // "library core", "folders fuzz/, bench/".
    std::string RowName(int row) const;
    int RowCount() const { return int(mLibraries.size() + mOtherRows.size()); }
};

// The list's text: "library folder..." lines, "folders folder..." lines, '#' comments.
LibraryOrder ParseLibraryOrder(const std::string& text);

std::string ReadTextFile(const std::filesystem::path& path);

// Includes, in every folder the list names, of a folder in a row listed after the including file's
// own, or of a folder of the tree the list does not name. An include is found as the compiler finds
// it: beside the including file, from the root, or from a folder a CMakeLists.txt adds with
// target_include_directories.
std::vector<std::string> FindWrongIncludes(const std::filesystem::path& root, const LibraryOrder& order);

// The tree's top folders (neither hidden nor build/) that the list does not name.
std::vector<std::string> FindUnlistedFolders(const std::filesystem::path& root, const LibraryOrder& order);

// The links ("library:link,link" lines, as the build writes them): each link a library listed
// before, and used (some file of the library includes a header of it); every library whose headers
// it includes reached through its links.
std::vector<std::string> CheckLinks(const std::filesystem::path& root, const LibraryOrder& order,
                                    const std::string& linksText);

// README's layout table: one row per line of the list, in list order, naming the line's folders (and
// for a library line, the library).
std::vector<std::string> CheckLayoutTable(const LibraryOrder& order, const std::string& readme);

// The wiring list's install calls (Install<Folder>Folder()), in list order.
std::vector<std::string> CheckWiringList(const LibraryOrder& order, const std::string& source);

// Service groups: one per header, the header named after it, the name beginning with the provider's,
// the provider listed after the declaring folder, and the declaring library calling it.
std::vector<std::string> CheckServiceGroups(const std::filesystem::path& root, const LibraryOrder& order);
