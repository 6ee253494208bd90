# What "cmake --install" puts in place, and the Debian package cpack makes of
# it: the programs in bin/, the program data in share/orvane/ (the first start
# copies it into $XDG_DATA_HOME/orvane, the user's program folder), the
# desktop entry, icons, MIME types of the program's own files, manual pages,
# the USB printer rule and the licence.
include(GNUInstallDirs)

# The PostScript helper goes beside the programs, where they look for it: it is
# what bounds a document's time and memory.
install(TARGETS orvane orvane-print orvane-psrender RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(ORV_DATA_DEST ${CMAKE_INSTALL_DATADIR}/orvane)
install(FILES ${ORV_PROGRAM_DIR}/InkDefine.dat ${ORV_PROGRAM_DIR}/EDPar.txt
        DESTINATION ${ORV_DATA_DEST})
install(DIRECTORY ${ORV_PROGRAM_DIR}/profile ${ORV_PROGRAM_DIR}/clr DESTINATION ${ORV_DATA_DEST})
# The first settings: the reference printer, installed in the printer list,
# with its linear colour data.
install(FILES ${PROJECT_SOURCE_DIR}/resources/settings/Orvane.ini
              ${PROJECT_SOURCE_DIR}/resources/settings/PrinterList.txt DESTINATION ${ORV_DATA_DEST})
# The plug-ins are loaded from the program folder only: each start copies
# them there from lib/orvane/plugins, where machine code belongs, when the
# folder's copy differs from the installed one.
install(TARGETS RARAvododa VEDEzozerAvu EyeOne LIBRARY DESTINATION lib/orvane/plugins)
install(FILES ${ORV_PROGRAM_DIR}/plugins/RARAvododa.ini ${ORV_PROGRAM_DIR}/plugins/VEDEzozerAvu.ini
        DESTINATION ${ORV_DATA_DEST}/plugins)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/help DESTINATION ${ORV_DATA_DEST})

set(_res ${PROJECT_SOURCE_DIR}/resources)
install(FILES ${_res}/desktop/org.orvane.Orvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_res}/desktop/org.orvane.Orvane.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_res}/desktop/orvane-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME orvane.xml)
install(FILES ${_res}/icons/orvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${_res}/icons/application-x-orvane-job.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes)
# The manual pages name the installed folders, which are known only when
# installing (cmake --install --prefix, or cpack's /usr), so they are filled
# in and compressed then. The USB rule itself is installed by driver/.
if(IS_ABSOLUTE "${ORV_UDEV_RULES_DIR}")
  set(_udev_dir "${ORV_UDEV_RULES_DIR}")
else()
  set(_udev_dir "\${CMAKE_INSTALL_PREFIX}/${ORV_UDEV_RULES_DIR}")
endif()
install(CODE "
  set(ORV_MAN_SOURCES \"${_res}/man/orvane.1.in;${_res}/man/orvane-print.1.in;${_res}/man/orvane-psrender.1.in\")
  set(ORV_MAN_WORK \"${CMAKE_BINARY_DIR}/man\")
  set(ORV_MAN_DEST \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
  set(ORV_DATA_PATH \"\${CMAKE_INSTALL_PREFIX}/${ORV_DATA_DEST}\")
  set(ORV_UDEV_PATH \"${_udev_dir}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallManPages.cmake\")
")
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvane)
# The licence again in the machine-readable form Debian looks for beside the
# documentation: a header, then the licence text indented with empty lines
# written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _licence)
string(REGEX REPLACE "\n+$" "" _licence "${_licence}")
# Twice, since a run of empty lines overlaps itself.
string(REPLACE "\n\n" "\n.\n" _licence "${_licence}")
string(REPLACE "\n\n" "\n.\n" _licence "${_licence}")
string(REPLACE "\n" "\n " _licence "${_licence}")
string(CONCAT _copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: orvane\n\nFiles: *\nCopyright: Orvane\nLicense: AGPL-3\n ${_licence}\n")
file(WRITE ${CMAKE_BINARY_DIR}/copyright "${_copyright}")
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvane)
# A package of its own making carries its history as changelog.gz.
file(WRITE ${CMAKE_BINARY_DIR}/changelog
     "orvane (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}.\n\n"
     " -- Orvane <packages@orvane.example>  Wed, 16 Dec 2026 00:00:00 +0000\n")
execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/changelog)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvane)

# A prefix of the user's own is not watched by the system's triggers, so the
# desktop's caches are brought up to date here; a package (DESTDIR set) leaves
# that to the package manager's triggers.
install(CODE "
  if(NOT DEFINED ENV{DESTDIR} OR \"\$ENV{DESTDIR}\" STREQUAL \"\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/InstallCaches.cmake\")
  endif()
")

# The last step: what this install wrote is recorded for the uninstall target
# (a staged install, such as cpack's, is not).
install(CODE "
  if(NOT DEFINED ENV{DESTDIR} OR \"\$ENV{DESTDIR}\" STREQUAL \"\")
    set(ORV_INSTALLS \"${CMAKE_BINARY_DIR}/installs\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/InstallRecord.cmake\")
  endif()
")

# cmake --build <build> --target uninstall removes what the last install wrote.
if(NOT TARGET uninstall)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DORV_INSTALLS=${CMAKE_BINARY_DIR}/installs
            -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
    COMMENT "Removing the files of the last install")
endif()

set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR "Orvane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Raster image processor for wide-format inkjet printers")
set(CPACK_PACKAGE_CONTACT "Orvane <packages@orvane.example>")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Orvane loads pictures, edits them in layers and lays them out on the media\n"
    "as a print job. Colours go through ICC profiles, inks are linearised, every\n"
    "ink channel is error-diffused into up to three dot sizes, and the dots go to\n"
    "the printer or into a RIP file that prints later.")
# Debian's packages carry no symbols; the build tree keeps them.
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the libraries' own dependencies do not bring: the Qt plug-in that draws
# the SVG icons, the one through which the window opens on X11 (Qt loads its
# platform plug-ins at run time, and depending on the Qt packaging it is in a
# package that the libraries only recommend), an icon theme for the standard
# icons, the fonts marks, captions and labels are drawn in (the Liberation
# faces, Narrow among them, which fonts-liberation2 lacks, and the Chinese
# face; another font in their place prints other dots), Qt's own
# translations for its file, print and page set-up dialogs, and the
# Ghostscript library.
# orvane-psrender loads that one by its SONAME at run time, so no link shows
# it to shlibdeps; without it a clean install refuses every PDF, PostScript
# and EPS file.
get_property(_gs_file GLOBAL PROPERTY ORV_GS_LIBRARY_FILE)
execute_process(COMMAND dpkg-query -S ${_gs_file} OUTPUT_VARIABLE _gs_owner
                RESULT_VARIABLE _gs_rc ERROR_QUIET)
if(_gs_rc EQUAL 0 AND _gs_owner MATCHES "^([^:, ]+)")
  set(_gs_package ${CMAKE_MATCH_1})
else()
  # Debian names a library's package after its SONAME: libgs.so.10 is in libgs10.
  get_filename_component(_gs_soname ${_gs_file} NAME)
  string(REGEX REPLACE "^(.+)\\.so\\.([0-9]+)$" "\\1\\2" _gs_package ${_gs_soname})
endif()
find_package(Qt6 REQUIRED COMPONENTS Core)
set(_xcb_file ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}/platforms/libqxcb.so)
execute_process(COMMAND dpkg-query -S ${_xcb_file} OUTPUT_VARIABLE _xcb_owner
                RESULT_VARIABLE _xcb_rc ERROR_QUIET)
if(_xcb_rc EQUAL 0 AND _xcb_owner MATCHES "^([^:, ]+)")
  set(_xcb_package ${CMAKE_MATCH_1})
else()
  set(_xcb_package qt6-qpa-plugins)
endif()
string(CONCAT CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, ${_xcb_package}, "
       "adwaita-icon-theme | hicolor-icon-theme, fonts-liberation, fonts-wqy-microhei, "
       "${_gs_package}, qt6-translations-l10n")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
