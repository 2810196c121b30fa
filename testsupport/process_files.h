#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>

// The text of /proc/PID/NAME, empty where there is none. A process that
// ends while its file is read makes the read fail (ESRCH), which is an
// answer here, not a failure: the tests ask of processes that come and go.
std::string ProcessFile(pid_t pid, std::string_view name);

// The parent of every process there is.
std::map<pid_t, pid_t> ParentsOfAll();
