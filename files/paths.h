// Path helpers shared by the file-safety functions.
#pragma once

#include <string>

namespace files {

// `path` with symbolic links on its last part followed until it names no link (at
// most 40 links, as the system allows). The result may not exist yet: a dangling
// link gives the name it points at.
std::string resolve_links(const std::string& path);

// The folder part of a path ("." when there is none) and its last part.
std::string folder_of(const std::string& path);
std::string leaf_of(const std::string& path);

}  // namespace files
