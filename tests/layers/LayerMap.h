#pragma once
// The checks of the layer map: cmake/LibraryOrder.txt lists the libraries in link order with their
// folders. Each check reads sources (or the texts it is given) and answers one line per fault,
// naming the file and line where there is one; an empty answer means the tree follows the map.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

struct LibraryOrder {
    std::vector<std::string> mLibraries;           // in link order
    std::map<std::string, std::string> mLibraryOf; // folder -> its library
    std::vector<std::string> mFolders;             // every library folder, in list order
    std::set<std::string> mProgramSources;         // paths relative to the root

    // The library's place in the list; -1 for a name that is none.
    int RankOfLibrary(const std::string& library) const;
    // The place of the folder's library; -1 for a folder of none.
    int RankOfFolder(const std::string& folder) const;
};

// The list's text: "library folder..." lines, "program path..." lines, '#' comments.
LibraryOrder ParseLibraryOrder(const std::string& text);

std::string ReadTextFile(const std::filesystem::path& path);

// Includes in library folders of a folder listed after their own, or of a folder of the tree that
// is no library (tests/, tools/, ...). Program sources may include anything.
std::vector<std::string> FindWrongIncludes(const std::filesystem::path& root, const LibraryOrder& order);

// The links ("library:link,link" lines, as the build writes them): each link a library listed
// before, and used (some file of the library includes a header of it); every library whose headers
// it includes reached through its links.
std::vector<std::string> CheckLinks(const std::filesystem::path& root, const LibraryOrder& order,
                                    const std::string& linksText);

// README's layout table: one row per library, in list order, naming the library's folders.
std::vector<std::string> CheckLayoutTable(const LibraryOrder& order, const std::string& readme);

// The wiring list's install calls (Install<Folder>Folder()), in list order.
std::vector<std::string> CheckWiringList(const LibraryOrder& order, const std::string& source);

// Service groups: one per header, the header named after it, the name beginning with the provider's,
// the provider listed after the declaring folder, and the declaring library calling it.
std::vector<std::string> CheckServiceGroups(const std::filesystem::path& root, const LibraryOrder& order);
