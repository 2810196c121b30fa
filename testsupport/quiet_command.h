#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts the program (looked up on PATH) with its output thrown away; its
// process id, or -1 with whyNot set.
pid_t StartQuietly(const std::vector<std::string>& command, std::string& whyNot);

// Runs the program so; true when it ends with 0, else whyNot says so.
bool RunQuietly(const std::vector<std::string>& command, std::string& whyNot);
