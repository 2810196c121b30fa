#pragma once

#include <string>

#include "fileio/file_record.h"

// The existing file at path, opened read-only as the engines open what they
// read; fails the test by IoFailure when it cannot be.
FileRecord OpenedForReading(const std::string& path);
