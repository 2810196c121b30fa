#include "cli/standard_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "cli/commands.h"
#include "vocabulary/stop_signals.h"

namespace {

std::string& DiagnosticName() {
  static std::string name = ProgramName;
  return name;
}

}  // namespace

void NameCommandInDiagnostics(const std::string& command) {
  DiagnosticName() = command.empty() ? ProgramName : ProgramName + " " + command;
}

void Diagnose(const std::string& text) {
  std::cout.flush();
  std::cerr << DiagnosticName() << ": " << text << '\n';
}

StandardOutput::StandardOutput() : former_(std::cout.rdbuf(this)) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  // Each line shows as it is made, as a terminal's line buffering would.
  if (::isatty(STDOUT_FILENO) == 1) {
    std::cout.setf(std::ios::unitbuf);
  }
}

StandardOutput::~StandardOutput() {
  std::cout.rdbuf(former_);
}

StandardOutput::int_type StandardOutput::overflow(int_type c) {
  if (!WriteOut()) {
    return traits_type::eof();
  }
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int StandardOutput::sync() {
  return WriteOut() ? 0 : -1;
}

bool StandardOutput::WriteOut() {
  for (const char* at = pbase(); at < pptr() && firstError_ == 0;) {
    const ssize_t written = ::write(STDOUT_FILENO, at, static_cast<std::size_t>(pptr() - at));
    if (written >= 0) {
      at += written;
    } else if (errno == EINTR) {
      // A write that never ends (a reader that stopped) yields to Ctrl-C.
      StopIfAsked();
    } else {
      firstError_ = errno;
    }
  }
  // After a failure the rest has nowhere to go; the end tells so.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return firstError_ == 0;
}

int StandardOutput::StatusWithOutputChecked(int status) {
  WriteOut();
  // Some file systems tell of a lost write only at the close.
  if (::close(STDOUT_FILENO) != 0 && errno != EBADF && firstError_ == 0) {
    firstError_ = errno;
  }
  if (firstError_ == 0) {
    return status;
  }
  Diagnose("write error: " + std::string(std::strerror(firstError_)));
  return ExitTrouble;
}
