# Runs at install time, before anything is installed: writes RECORD, the folders this
# install is about to make (those of FOLDERS, relative to the prefix or absolute, and their
# missing parents), children before parents, so the uninstall removes those and no other:
# a folder that was there before (Debian's empty /usr/local/bin, ~/.local/share/applications)
# stays. A folder an earlier install made is kept in the list while it still holds a file of
# that install (MANIFEST, the earlier install's list); one that was removed and then made
# again by something else is not.
set(made "")
foreach(folder IN LISTS FOLDERS)
  if(NOT IS_ABSOLUTE "${folder}")
    set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
  endif()
  set(folder "$ENV{DESTDIR}${folder}")
  while(NOT EXISTS "${folder}")
    list(APPEND made "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()

if(EXISTS "${RECORD}" AND EXISTS "${MANIFEST}")
  file(STRINGS "${RECORD}" earlier)
  file(STRINGS "${MANIFEST}" installed)
  foreach(folder IN LISTS earlier)
    if(NOT IS_DIRECTORY "${folder}")
      continue()
    endif()
    foreach(file IN LISTS installed)
      string(FIND "${file}" "${folder}/" at)
      if(at EQUAL 0 AND EXISTS "${file}")
        list(APPEND made "${folder}")
        break()
      endif()
    endforeach()
  endforeach()
endif()

list(REMOVE_DUPLICATES made)
# A folder's path begins its children's, so the reversed order puts them first.
list(SORT made ORDER DESCENDING)
list(JOIN made "\n" text)
if(made)
  string(APPEND text "\n")
endif()
file(WRITE "${RECORD}" "${text}")
