#pragma once

#include <array>
#include <streambuf>
#include <string>

inline const std::string ProgramName = "partitor-cli";

// Writes "partitor-cli COMMAND: TEXT" on a line of standard error, after
// whatever standard output holds so far, so that both keep their order in
// one file. COMMAND is the one named here, once the arguments are read.
void Diagnose(const std::string& text);
void NameCommandInDiagnostics(const std::string& command);

// std::cout's buffer while it lives. It keeps the system's error of the
// first write that failed, however the stream was flushed (std::endl in a
// library, a buffer that filled up), for the one check at the end.
class StandardOutput : public std::streambuf {
 public:
  StandardOutput();
  ~StandardOutput() override;
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  // Flushes and closes standard output: status when every byte written to
  // it got out, else 2 after "partitor-cli: write error" and the system's
  // words, as coreutils do. A standard output that was never open is no
  // failure unless something was written to it.
  int StatusWithOutputChecked(int status);

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool WriteOut();

  std::streambuf* former_;
  std::array<char, 64 * 1024> buffer_;
  int firstError_ = 0;
};
