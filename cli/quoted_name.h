#pragma once

#include <string>
#include <string_view>

// A file name as coreutils put it in a message: as given where a shell
// would take it as one word, else in single quotes, with $'\NNN' for bytes
// that are no printable character (a control byte, a byte that is no UTF-8).
std::string QuotedName(std::string_view name);

// The name a message gives path: the stream's name ("standard input",
// "standard output") for "-", else the quoted name.
std::string NameInMessages(std::string_view path, std::string_view standardStream);
