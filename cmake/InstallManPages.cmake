# Run by "cmake --install": fills the manual pages with the installed folders
# and installs them compressed. Expects ORV_MAN_SOURCES, ORV_MAN_WORK,
# ORV_MAN_DEST, ORV_DATA_PATH and ORV_UDEV_PATH.
file(MAKE_DIRECTORY "${ORV_MAN_WORK}")
# A path in a manual page is text to groff: its hyphens are written as such.
string(REPLACE "-" "\\-" ORV_DATA_PATH "${ORV_DATA_PATH}")
string(REPLACE "-" "\\-" ORV_UDEV_PATH "${ORV_UDEV_PATH}")
set(_pages "")
foreach(_source IN LISTS ORV_MAN_SOURCES)
  get_filename_component(_name "${_source}" NAME)
  string(REGEX REPLACE "\\.in$" "" _name "${_name}")
  configure_file("${_source}" "${ORV_MAN_WORK}/${_name}" @ONLY)
  # -n keeps the name and time out, so the same page compresses to the same bytes.
  execute_process(COMMAND gzip -9nf "${ORV_MAN_WORK}/${_name}" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "gzip could not compress the manual page ${_name}")
  endif()
  list(APPEND _pages "${ORV_MAN_WORK}/${_name}.gz")
endforeach()
file(INSTALL DESTINATION "${ORV_MAN_DEST}" TYPE FILE
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES ${_pages})
