#include "testsupport/unprivileged.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

int RunInChild(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return -1;
  }
  if (child == 0) {
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string AnswerInChild(const std::vector<std::string>& answers,
                          const std::function<std::string()>& body) {
  const int index = RunInChild([&] {
    return static_cast<int>(std::find(answers.begin(), answers.end(), body()) - answers.begin());
  });
  if (index < 0) {
    return "killed";
  }
  return static_cast<std::size_t>(index) < answers.size() ? answers[index] : "an answer not listed";
}

bool BecomeUser(const Identity& identity) {
  return ::setgroups(0, nullptr) == 0 && ::setgid(identity.Group) == 0 &&
         ::setuid(identity.User) == 0;
}

int RunUnprivileged(const std::function<int()>& body) {
  return RunInChild([&] { return BecomeUser(Nobody) ? body() : CannotDropPrivileges; });
}
