#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Runs body in a child process and returns its exit code: body's result, or
// -1 when the child was killed. Fails the test when the parent cannot fork.
int RunInChild(const std::function<int()>& body);

// Runs body in a child process and returns its answer, which is one of
// answers: for a child that can tell no more than its exit code, its writes
// being answered by a system-call filter. Any other answer comes back as
// "an answer not listed", a child that was killed as "killed".
std::string AnswerInChild(const std::vector<std::string>& answers,
                          const std::function<std::string()>& body);

// A user and a group to run as. Made-up ids will do: no account is needed
// for file modes and owners to apply.
struct Identity {
  uid_t User;
  gid_t Group;
};
inline constexpr Identity Nobody{65534, 65534};

// Gives up root for the identity, with no other groups, in this process for
// good; false when it cannot.
bool BecomeUser(const Identity& identity);

// Runs body in a child process that has given up root (user and group
// "nobody"), so that file modes apply as they would to a user. Returns the
// child's exit code: body's result, or 100+ when the child could not drop
// its rights. Fails the test when the parent cannot fork.
int RunUnprivileged(const std::function<int()>& body);

// Exit code meaning "could not become unprivileged": callers skip.
inline constexpr int CannotDropPrivileges = 100;
