#include "vocabulary/program_version.h"

std::string VersionText(std::string_view program) {
  return std::string(program) + " " PARTITOR_VERSION
                                "\n"
                                "Copyright (C) 2026 The Partitor developers.\n"
                                "License MIT: <https://opensource.org/licenses/MIT>.\n"
                                "This is free software: you are free to change and redistribute "
                                "it.\n"
                                "There is NO WARRANTY, to the extent permitted by law.";
}
