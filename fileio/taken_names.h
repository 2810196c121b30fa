#pragma once

#include <string>
#include <vector>

// Which of paths, all of them names in one directory, the directory holds
// now (links not followed): true at their index. Reads the directory once
// where it holds few entries for the number of paths, else looks up each
// name, so that the cost follows the number of paths. Never throws: a
// directory that cannot be read is asked name by name.
std::vector<bool> NamesTaken(const std::vector<std::string>& paths);
