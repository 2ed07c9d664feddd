# Install layout and the Debian package.
#
#   bin/tessaly                         the command line, on the PATH
#   bin/TessalyForWindows               link to the program folder's desktop program
#   lib/tessaly/                        the program folder: TessalyForWindows,
#                                       TessalyForUpdate, the data file
#                                       TesalyForImage.dll; the document-analysis
#                                       program Quillan goes here too
#   share/applications, share/icons     desktop entry and icon
#   share/man/man1/tessaly.1.gz         manual page made from tessaly's own help
include(GNUInstallDirs)
set(TESSALY_PROGRAM_FOLDER lib/tessaly)

# The data file beside the desktop programs carries the version the desktop
# program shows and the update check compares (1.23 is stored as 123).
set(TESSALY_PRODUCT_ID 1)
math(EXPR TESSALY_DATA_FILE_VERSION "${PROJECT_VERSION_MAJOR} * 100 + ${PROJECT_VERSION_MINOR}")
add_executable(tessaly_make_data_file ${CMAKE_SOURCE_DIR}/packaging/make_data_file.cpp)
set(TESSALY_DATA_FILE ${CMAKE_BINARY_DIR}/TesalyForImage.dll)
add_custom_command(OUTPUT ${TESSALY_DATA_FILE}
  COMMAND tessaly_make_data_file ${TESSALY_DATA_FILE} ${TESSALY_DATA_FILE_VERSION} ${TESSALY_PRODUCT_ID}
  DEPENDS tessaly_make_data_file
  COMMENT "Writing the data file TesalyForImage.dll")

# The manual page, remade whenever tessaly changes.
set(TESSALY_MANPAGE ${CMAKE_BINARY_DIR}/tessaly.1)
add_custom_command(OUTPUT ${TESSALY_MANPAGE} ${TESSALY_MANPAGE}.gz
  COMMAND sh ${CMAKE_SOURCE_DIR}/packaging/make_manpage.sh $<TARGET_FILE:tessaly> ${TESSALY_MANPAGE}
  COMMAND gzip -9 -n -c ${TESSALY_MANPAGE} > ${TESSALY_MANPAGE}.gz
  DEPENDS tessaly ${CMAKE_SOURCE_DIR}/packaging/make_manpage.sh
  COMMENT "Writing the manual page of tessaly")
add_custom_target(tessaly_install_files ALL DEPENDS ${TESSALY_DATA_FILE} ${TESSALY_MANPAGE})

install(TARGETS tessaly RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TESSALY_MANPAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TESSALY_DATA_FILE} DESTINATION ${TESSALY_PROGRAM_FOLDER})
foreach(program TessalyForWindows TessalyForUpdate)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${TESSALY_PROGRAM_FOLDER})
  endif()
endforeach()
if(TARGET TessalyForWindows)
  # The desktop program finds its data file and the updater in its own folder,
  # so the PATH gets a link to it rather than a copy.
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK ../${TESSALY_PROGRAM_FOLDER}/TessalyForWindows
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/TessalyForWindows\" SYMBOLIC)")
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/tessaly.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/tessaly.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaly)
set(CPACK_PACKAGE_VENDOR "Tessaly")
set(CPACK_PACKAGE_CONTACT "Tessaly developers <dev@tessaly.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "recover lost and deleted files from disks and disk images")
set(CPACK_PACKAGE_DESCRIPTION
  "Tessaly reads partition tables (MBR, GPT, UnixWare, Apple) and file systems (NTFS, FAT32,\nFAT16, exFAT) of disks and images from raw sectors without writing to them, lists and\nsaves live and deleted files, rebuilds lost partitions and carves files by signature.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The Debian packages the programs link against, read off the binaries, and
# the container libraries, which are loaded when first needed and so are not
# among them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TESSALY_CONTAINER_PACKAGES)
  string(REPLACE ";" ", " CPACK_DEBIAN_PACKAGE_DEPENDS "${TESSALY_CONTAINER_PACKAGES}")
endif()
include(CPack)
