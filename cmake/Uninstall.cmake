# "cmake --build <build> --target uninstall": removes every file the last
# "cmake --install" of this build wrote, as listed in its manifest.
if(NOT EXISTS "${ORV_MANIFEST}")
  message(FATAL_ERROR "${ORV_MANIFEST} does not exist: nothing was installed from this build")
endif()
file(STRINGS "${ORV_MANIFEST}" _files)
set(_prefixes "")
foreach(_file IN LISTS _files)
  if(IS_SYMLINK "$ENV{DESTDIR}${_file}" OR EXISTS "$ENV{DESTDIR}${_file}")
    message(STATUS "Removing ${_file}")
    file(REMOVE "$ENV{DESTDIR}${_file}")
  endif()
  # The prefix whose desktop caches the install brought up to date.
  if(_file MATCHES "^(.*)/share/(mime/packages|applications|icons/hicolor)/")
    list(APPEND _prefixes "${CMAKE_MATCH_1}")
  endif()
endforeach()
# Those caches still name the removed job type and desktop entry: they are
# made again from what is left, as the install made them. A package (DESTDIR
# set) leaves that to the package manager, as its install does.
if(NOT DEFINED ENV{DESTDIR} OR "$ENV{DESTDIR}" STREQUAL "")
  list(REMOVE_DUPLICATES _prefixes)
  foreach(CMAKE_INSTALL_PREFIX IN LISTS _prefixes)
    include("${CMAKE_CURRENT_LIST_DIR}/InstallCaches.cmake")
  endforeach()
endif()
