# What "cmake --install" puts in place, and the Debian package cpack makes of
# it: the programs in bin/, the program data in share/orvane/ (the first start
# copies it into $XDG_DATA_HOME/orvane, the user's program folder), the
# desktop entry, icons, MIME types of the program's own files, manual pages,
# the USB printer rule and the licence.
include(GNUInstallDirs)

install(TARGETS orvane orvane-print RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(ORV_DATA_DEST ${CMAKE_INSTALL_DATADIR}/orvane)
install(FILES ${ORV_PROGRAM_DIR}/InkDefine.dat ${ORV_PROGRAM_DIR}/EDPar.txt
        DESTINATION ${ORV_DATA_DEST})
install(DIRECTORY ${ORV_PROGRAM_DIR}/profile ${ORV_PROGRAM_DIR}/clr DESTINATION ${ORV_DATA_DEST})
# The first settings: the reference printer, installed in the printer list,
# with its linear colour data.
install(FILES ${PROJECT_SOURCE_DIR}/resources/settings/Orvane.ini
              ${PROJECT_SOURCE_DIR}/resources/settings/PrinterList.txt DESTINATION ${ORV_DATA_DEST})
# The plug-ins are loaded from the program folder only, so they travel with the data.
install(TARGETS RARAvododa VEDEzozerAvu EyeOne LIBRARY DESTINATION ${ORV_DATA_DEST}/plugins)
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
install(FILES ${_res}/man/orvane.1 ${_res}/man/orvane-print.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/driver/udev/60-orvane-xjusb.rules
        DESTINATION lib/udev/rules.d)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvane)

set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR "Orvane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Raster image processor for wide-format inkjet printers")
set(CPACK_PACKAGE_CONTACT "Orvane <orvane@localhost>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
