#pragma once

#include <string>
#include <string_view>

// What `PROGRAM --version` prints, in the GNU form: the program's name and
// version, the copyright and the licence. No newline at the end.
std::string VersionText(std::string_view program);
