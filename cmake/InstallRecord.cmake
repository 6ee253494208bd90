# Run as the last step of "cmake --install": records what this install wrote,
# for the uninstall target. CMake's own install_manifest.txt is no record of
# it: every install from the build folder rewrites that one, cpack's too (with
# the package's /usr paths). So each install into a prefix keeps its own
# record in ORV_INSTALLS (the prefix, then every file it wrote), named after
# the prefix, and "last" names the record of the latest one. An install into
# a staging folder (DESTDIR set, as cpack's is) is not recorded: what a
# package installs, its package manager removes.
set(_files ${CMAKE_INSTALL_MANIFEST_FILES})
list(REMOVE_DUPLICATES _files)
get_filename_component(_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
string(MD5 _key "${_prefix}")
string(JOIN "\n" _lines "${_prefix}" ${_files})
file(MAKE_DIRECTORY "${ORV_INSTALLS}")
# Written whole before it replaces an earlier record of the prefix.
file(WRITE "${ORV_INSTALLS}/${_key}.txt.part" "${_lines}\n")
file(RENAME "${ORV_INSTALLS}/${_key}.txt.part" "${ORV_INSTALLS}/${_key}.txt")
file(WRITE "${ORV_INSTALLS}/last.part" "${_key}.txt\n")
file(RENAME "${ORV_INSTALLS}/last.part" "${ORV_INSTALLS}/last")
