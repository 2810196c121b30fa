#pragma once

// A sandbox's system-call filter, for tests in a child process: from the
// call on, the process's calls of one system call come back with the given
// result instead of running, as seccomp filters of containers and service
// managers answer them.

// Makes every later call of systemCall fail with errnoValue; an errnoValue of
// 0 makes it return 0 without doing anything. Returns false when the kernel
// takes no filter. Cannot be undone: call it in a child only.
bool AnswerSystemCall(long systemCall, int errnoValue);
