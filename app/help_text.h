#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vocabulary/failure.h"

// The help file's name.
inline constexpr char HelpFileName[] = "help.txt";

// The largest help file that is shown.
inline constexpr std::size_t MaxHelpBytes = 32758;

// Shown instead of the help when the file is missing; its one line break is a
// single carriage return.
inline constexpr char MissingHelpText[] =
    "The required helpfile \"help.txt\" does not exist\r"
    "therefore no help for this program will be available";

// The help file exists but cannot be opened: "Cannot open file %s".
class HelpFileNotReadable : public Failure {
 public:
  explicit HelpFileNotReadable(std::string_view name);
};

// The help file holds more than MaxHelpBytes bytes: "Text greater than 32K".
class HelpTextTooLarge : public Failure {
 public:
  HelpTextTooLarge();
};

// The bytes with every line end made a carriage return and line feed pair: a
// pair stays, a lone carriage return or a lone line feed becomes the pair. A
// NUL byte ends the text; all other bytes pass unchanged.
std::string WithPairedLineEnds(std::string_view bytes);

// The directory of the running program's file, links resolved; empty where
// the system does not tell.
std::string RunningProgramDirectory();

// The help file to read for a program in programDirectory: the one in the
// data directory of its install, else the one beside it (the build tree
// keeps a copy there), else "help.txt" in the current directory, whether or
// not it exists. An empty programDirectory stands for no install.
std::string FindHelpFile(const std::string& programDirectory);

// The text to show for the help file at path: MissingHelpText when no regular
// file is there, else the file's bytes with paired line ends. Throws
// HelpFileNotReadable (quoting path) when the file cannot be opened,
// HelpTextTooLarge before reading anything from a file that is too large, and
// IoFailure when reading fails. The file is closed in every case.
std::string ReadHelpText(const std::string& path);
