#pragma once

#include <string>

// Whether this test may mount a file system or attach a loop device. A test
// that does must be among its executable's machine tests (the MACHINE
// patterns of partitor_tests), so that `ctest -LE machine` leaves it out;
// any other test that tries fails here and is told why.
bool MachineChangesAllowed(std::string& whyNot);
