#pragma once
#include "core/String.h"

#include <map>
#include <set>
#include <vector>

// The name collections of directory listings. Names are ordered byte-wise (String's ordering).
using ResourceNameSet = std::set<String>;
// Resource name -> the path of the first directory that holds it.
using ResourceLocationMap = std::map<String, String>;
// Resource name -> the paths of every directory that holds it.
using ResourceLocationSetMap = std::map<String, std::set<String>>;
using ResourcePathArray = std::vector<String>;
