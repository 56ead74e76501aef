# Runs at install time, after every other rule: writes the list of what this
# install laid down below its prefix, one path a line, relative to the prefix.
# The updater replaces an install only when its folder holds nothing else.
# The install's own list names each path without DESTDIR, as installed.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(list_file "${prefix}/share/kestrova/installed-files")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${list_file}")

set(lines)
foreach(path IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  cmake_path(IS_PREFIX prefix "${path}" NORMALIZE inside)
  if(NOT inside)
    message(FATAL_ERROR "${path} fica fora do prefixo ${prefix}.")
  endif()
  file(RELATIVE_PATH relative "${prefix}" "${path}")
  list(APPEND lines "${relative}")
endforeach()
list(REMOVE_DUPLICATES lines)
list(SORT lines)
list(JOIN lines "\n" text)
file(WRITE "$ENV{DESTDIR}${list_file}" "${text}\n")
