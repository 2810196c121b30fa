#pragma once

#include <string>
#include <string_view>

#include "fileio/file_record.h"

// What keeps a run from writing a file under a name: the checks that stop a
// run from putting a result in the place of a file it was not asked to
// write.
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
// The same, and in fileThere whether a regular file lies at the name, from
// the same one look (on a FUSE mount each is a trip to the driver).
OutputObstacle ObstacleAt(std::string_view path, const FileRecord* guard, bool& fileThere);

// Removes the name; true when it was there and is gone. Never throws.
bool RemoveName(std::string_view path);

// Removes the name if it is there. Throws IoFailure when it cannot.
void RemoveIfThere(std::string_view path);

// The words for a name that a run does not write over: WHAT is a symbolic
// link, not overwritten (NAME); likewise "is not a regular file" and "is a
// hard link". Only for those three obstacles.
std::string NotOverwrittenText(OutputObstacle obstacle, std::string_view what,
                               std::string_view name);
