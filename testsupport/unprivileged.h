#pragma once

#include <functional>
#include <string>

// Runs body in a child process and returns its exit code: body's result, or
// -1 when the child was killed. Fails the test when the parent cannot fork.
int RunInChild(const std::function<int()>& body);

// Runs body in a child process that has given up root (user and group
// "nobody"), so that file modes apply as they would to a user. Returns the
// child's exit code: body's result, or 100+ when the child could not drop
// its rights. Fails the test when the parent cannot fork.
int RunUnprivileged(const std::function<int()>& body);

// Exit code meaning "could not become unprivileged": callers skip.
inline constexpr int CannotDropPrivileges = 100;
