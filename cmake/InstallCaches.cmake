# Run by "cmake --install" into a prefix of the user's own: the MIME database,
# the desktop entries' cache and the icon cache of that prefix, so a job file
# is known as one and opens in the program without a further command. A tool
# that is not there is passed over: the desktop then picks the files up later.
set(_share "${CMAKE_INSTALL_PREFIX}/share")
find_program(_orv_mime update-mime-database)
if(_orv_mime AND EXISTS "${_share}/mime/packages")
  execute_process(COMMAND "${_orv_mime}" "${_share}/mime" OUTPUT_QUIET ERROR_QUIET)
endif()
find_program(_orv_desktop update-desktop-database)
if(_orv_desktop AND EXISTS "${_share}/applications")
  execute_process(COMMAND "${_orv_desktop}" -q "${_share}/applications" OUTPUT_QUIET ERROR_QUIET)
endif()
find_program(_orv_icons gtk-update-icon-cache)
if(_orv_icons AND EXISTS "${_share}/icons/hicolor/index.theme")
  execute_process(COMMAND "${_orv_icons}" -q -t -f "${_share}/icons/hicolor" OUTPUT_QUIET ERROR_QUIET)
endif()
