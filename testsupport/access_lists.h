#pragma once

#include <sys/acl.h>

#include <string>

// Sets the file's access list (or a directory's default one) from its text
// ("u::rw-,u:5001:r--,g::---,m::r--,o::---"); false when it cannot be set.
bool SetList(const std::string& path, acl_type_t type, const char* text);

// The file's access list in short text with numeric ids, or "" where it has
// none beyond its bits (or its file system keeps none).
std::string ListText(const std::string& path);
