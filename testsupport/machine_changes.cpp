#include "testsupport/machine_changes.h"

#include <gtest/gtest.h>

#include <cstdlib>

bool MachineChangesAllowed(std::string& whyNot) {
  if (std::getenv("PARTITOR_LEAVE_MACHINE_ALONE") == nullptr) {
    return true;
  }
  whyNot = "this test changes the machine but is not labelled machine";
  ADD_FAILURE() << whyNot << ": add its name to its executable's MACHINE patterns";
  return false;
}
