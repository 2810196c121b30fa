#pragma once

#include <string>
#include <string_view>

#include "fileio/file_record.h"

// What keeps a run from writing a file under a name: the checks that stop a
// run from emptying a file it was not asked to write.
enum class OutputObstacle {
  None,
  NoRoom,          // the disk takes no new file (no free inode, a full directory)
  SymbolicLink,    // dangling or not; its file is left alone
  NotRegularFile,  // a device, pipe or socket
  SecondName,      // the file has other names (hard links) that would change with it
  GuardedFile,     // the very file that the guard record holds
};

// The obstacle that the name shows now, without opening it: for the checks a
// run makes before it creates anything. A name that is a link to the guard's
// file counts as the guarded file. A missing name or a directory is no
// obstacle (creating there tells of a directory itself). Never throws.
OutputObstacle ObstacleAt(std::string_view path, const FileRecord* guard);

// Opens the record's path to be written anew. A missing file is created with
// permissions; an existing one is opened without following a link and
// without emptying it, and checked on the open file: a regular file with one
// name that is not the guard's file. When it passes it is emptied and given
// permissions. Returns None with the record open, else the
// record is closed and nothing has changed. Throws IoFailure.
[[nodiscard]] OutputObstacle CreateOutput(FileRecord& record, unsigned permissions,
                                          const FileRecord* guard = nullptr);

// Creates the file at the record's path, which must not exist yet, with
// permissions. Returns None with the record open, or the obstacle that the
// name shows. Throws IoFailure (a regular file that appeared meanwhile is
// code 17).
[[nodiscard]] OutputObstacle CreateNewOutput(FileRecord& record, unsigned permissions);

// Creates a file of a fresh hidden name in the directory of path, for a run
// that replaces path only once it completes, and binds the record to it.
// Returns None with the record open, or NoRoom. Throws IoFailure.
[[nodiscard]] OutputObstacle CreateOutputBeside(FileRecord& record, std::string_view path,
                                                unsigned permissions);

// Puts the open record's file in place of path (its data on disk first), so
// that path names either its old file or the complete new one. Throws
// IoFailure.
void ReplaceWith(FileRecord& record, std::string_view path);

// Removes the name; true when it was there and is gone. Never throws.
bool RemoveName(std::string_view path);

// Removes the open record's name while it still leads to the record's file
// (links not followed): another file put there meanwhile stays. Never
// throws.
void RemoveOwnName(const FileRecord& record);

// True when both open records hold one file (same device and inode). Never
// throws.
bool IsSameFile(const FileRecord& recordA, const FileRecord& recordB);

// The words for a name that a run does not write over: WHAT is a symbolic
// link, not overwritten (NAME); likewise "is not a regular file" and "is a
// hard link". Only for those three obstacles.
std::string NotOverwrittenText(OutputObstacle obstacle, std::string_view what,
                               std::string_view name);
