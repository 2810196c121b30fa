#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>

// The text of /proc/PID/NAME, empty where there is none. A process that
// ends while its file is read makes the read fail (ESRCH), which is an
// answer here, not a failure: the tests ask of processes that come and go.
std::string ProcessFile(pid_t pid, std::string_view name);

// The fields of /proc/PID/stat after the process's name, its state first
// and its parent next; empty where there are none.
std::string StatFieldsOf(pid_t pid);

// The parent of every process there is.
std::map<pid_t, pid_t> ParentsOfAll();
