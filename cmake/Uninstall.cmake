# "cmake --build <build> --target uninstall": removes every file the last
# "cmake --install" of this build wrote, as listed in its manifest.
if(NOT EXISTS "${ORV_MANIFEST}")
  message(FATAL_ERROR "${ORV_MANIFEST} does not exist: nothing was installed from this build")
endif()
file(STRINGS "${ORV_MANIFEST}" _files)
foreach(_file IN LISTS _files)
  if(IS_SYMLINK "$ENV{DESTDIR}${_file}" OR EXISTS "$ENV{DESTDIR}${_file}")
    message(STATUS "Removing ${_file}")
    file(REMOVE "$ENV{DESTDIR}${_file}")
  endif()
endforeach()
