#pragma once
// Paths that the data tools are given on their command lines. Device folders enter their folder
// (chdir) when they look files up, so a relative name stops meaning what the user typed once one is
// mounted: tools make every folder and file name absolute against the starting working folder,
// once, before they mount anything.
#include <climits>
#include <string>
#include <unistd.h>

// The path joined to the working folder when relative; the path itself when absolute, empty, or
// when the working folder cannot be read. The path need not exist; "." and ".." stay as they are.
inline std::string ToolAbsolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/')
        return path;
    char here[PATH_MAX];
    if (!getcwd(here, sizeof(here)))
        return path;
    std::string absolute(here);
    if (absolute.back() != '/')
        absolute += '/';
    return absolute + path;
}
