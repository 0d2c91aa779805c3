# Runs at install time: writes the desktop entry with the installed program's full path in
# Exec (so it starts whatever the prefix, ~/.local included, and whatever PATH holds) and
# installs it. Needs IN, WORK, APP_ID, BINDIR and DATADIR; CMAKE_INSTALL_PREFIX is the
# prefix of this install.
if(IS_ABSOLUTE "${BINDIR}")
  set(program "${BINDIR}/porvale")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${BINDIR}/porvale")
endif()
if(program MATCHES "[\n\r]")
  message(FATAL_ERROR "a desktop entry cannot start a program whose path holds a line break: ${program}")
endif()

# Exec's quoting: the path is one double-quoted argument in which ", `, $ and \ take a
# backslash; the value then escapes each backslash once more as a desktop-entry string,
# and a % is doubled so it is not read as a field code.
string(REPLACE "\\" "\\\\" quoted "${program}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(PORVALE_EXEC "\"${quoted}\"")
set(PORVALE_APP_ID "${APP_ID}")

configure_file("${IN}" "${WORK}/${APP_ID}.desktop" @ONLY)
if(IS_ABSOLUTE "${DATADIR}")
  set(applications "${DATADIR}/applications")
else()
  set(applications "${CMAKE_INSTALL_PREFIX}/${DATADIR}/applications")
endif()
file(INSTALL DESTINATION "${applications}" TYPE FILE FILES "${WORK}/${APP_ID}.desktop")
