# "cmake --build <build> --target uninstall": removes every file the last
# "cmake --install" from this build wrote, as that install recorded it in
# ORV_INSTALLS (see InstallRecord.cmake); with ORV_PREFIX given, what the last
# install into that prefix wrote. Whatever cpack or a staged install did since
# leaves the record as it was.
if(DEFINED ENV{DESTDIR} AND NOT "$ENV{DESTDIR}" STREQUAL "")
  message(FATAL_ERROR "DESTDIR is set ($ENV{DESTDIR}): an install into a staging folder is not "
                      "recorded, so nothing is removed; remove the staging folder itself.")
endif()
if(DEFINED ORV_PREFIX)
  get_filename_component(_prefix "${ORV_PREFIX}" ABSOLUTE)
  string(MD5 _key "${_prefix}")
  set(_record "${ORV_INSTALLS}/${_key}.txt")
elseif(EXISTS "${ORV_INSTALLS}/last")
  file(STRINGS "${ORV_INSTALLS}/last" _last LIMIT_COUNT 1)
  set(_record "${ORV_INSTALLS}/${_last}")
endif()
if(NOT DEFINED _record OR NOT EXISTS "${_record}")
  message(FATAL_ERROR "Nothing installed with \"cmake --install\" from this build is recorded in "
                      "${ORV_INSTALLS}, so nothing is removed. (A package that cpack made is "
                      "removed with the package manager.)")
endif()
file(STRINGS "${_record}" _files)
list(POP_FRONT _files _prefix)
message(STATUS "Removing what the last install into ${_prefix} wrote")
set(_caches FALSE)
foreach(_file IN LISTS _files)
  if(IS_SYMLINK "${_file}" OR EXISTS "${_file}")
    message(STATUS "Removing ${_file}")
    file(REMOVE "${_file}")
  endif()
  # The prefix's desktop caches the install brought up to date.
  foreach(_dir IN ITEMS mime/packages applications icons/hicolor)
    set(_cached "${_prefix}/share/${_dir}")
    cmake_path(IS_PREFIX _cached "${_file}" NORMALIZE _in)
    if(_in)
      set(_caches TRUE)
    endif()
  endforeach()
endforeach()
# Those caches still name the removed job type and desktop entry: they are
# made again from what is left, as the install made them.
if(_caches)
  set(CMAKE_INSTALL_PREFIX "${_prefix}")
  include("${CMAKE_CURRENT_LIST_DIR}/InstallCaches.cmake")
endif()
file(REMOVE "${_record}")
if(EXISTS "${ORV_INSTALLS}/last")
  file(STRINGS "${ORV_INSTALLS}/last" _last LIMIT_COUNT 1)
  if("${ORV_INSTALLS}/${_last}" STREQUAL "${_record}")
    file(REMOVE "${ORV_INSTALLS}/last")
  endif()
endif()
