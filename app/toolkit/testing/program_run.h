#pragma once

#include <functional>
#include <optional>

// The program's run as its main makes it: job runs from within the event
// loop, and Application->Run() answers the exit code. A loop still running
// after HangGuardMilliseconds is ended and answers nothing, so that a test
// fails rather than hangs.
std::optional<int> RunProgram(const std::function<void()>& job = {});
