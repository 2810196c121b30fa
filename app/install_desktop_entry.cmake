# Run at install time: writes the desktop entry for the prefix being
# installed to. Expects EntryTemplate, EntryFile and the install directories
# BinDir and ApplicationsDir, relative to the prefix or absolute.
foreach(dir BinDir ApplicationsDir)
  cmake_path(ABSOLUTE_PATH ${dir} BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE)
endforeach()

# The program as an Exec argument: quoted where it holds a character the
# desktop entry reserves, with the string escapes of an entry's values.
set(Program "${BinDir}/partitor")
set(ExecProgram "${Program}")
if(Program MATCHES "[ \t\"'\\\\><~|&;$*?#()`%]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" ExecProgram "${Program}")
  set(ExecProgram "\"${ExecProgram}\"")
endif()
string(REPLACE "%" "%%" ExecProgram "${ExecProgram}")
foreach(value ExecProgram Program)
  string(REPLACE "\\" "\\\\" ${value} "${${value}}")
endforeach()

configure_file("${EntryTemplate}" "${EntryFile}" @ONLY)
file(INSTALL "${EntryFile}" DESTINATION "${ApplicationsDir}")
