# What `cmake --install` puts where (GNUInstallDirs under CMAKE_INSTALL_PREFIX):
#   bin/kinetra, bin/talonix             the toolbox and the desktop player
#   lib/talonix/kinetra-video.so         kinetra's video module (MP4, WebM)
#   share/man/man1/kinetra.1, talonix.1  their manual pages
#   share/applications/talonix.desktop   "Open with" for root files
#   share/bash-completion/completions/   kinetra and talonix
#   share/doc/talonix/                   README.md, LICENSE and the guides (docs/*.md)
#   share/talonix/web/                   the player for the browser, when built
# kinetra finds the player it copies into built shows beside itself, so both
# go into the same folder; it finds the player for the browser in
# share/talonix/web/ from bin/ (frontends/web/host.cmake), and its video
# module in talonix/ of the library folder from bin/ (kinetra/CMakeLists.txt).
include(GNUInstallDirs)

# The manual pages name the installed guides by their folder, which is known
# only when installing (`cmake --install --prefix` may change the prefix):
# the page is written with it into the build tree, then installed. The
# sources name /usr/local/share/doc/talonix, the folder of a plain install.
function(talonix_install_manual_page page)
  set(written ${PROJECT_BINARY_DIR}/man/${page})
  install(CODE "
    set(docdir \"${CMAKE_INSTALL_DOCDIR}\")
    if(NOT IS_ABSOLUTE \"\${docdir}\")
      set(docdir \"\${CMAKE_INSTALL_PREFIX}/\${docdir}\")
    endif()
    file(READ \"${PROJECT_SOURCE_DIR}/docs/man/${page}\" text)
    string(REPLACE \"/usr/local/share/doc/talonix\" \"\${docdir}\" text \"\${text}\")
    file(WRITE \"${written}\" \"\${text}\")")
  install(FILES ${written} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

install(TARGETS kinetra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kinetra_video LIBRARY DESTINATION ${TALONIX_VIDEO_MODULE_INSTALL_DIR})
talonix_install_manual_page(kinetra.1)
install(FILES ${PROJECT_SOURCE_DIR}/dist/bash-completion/kinetra
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

if(TARGET talonix)
  install(TARGETS talonix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  talonix_install_manual_page(talonix.1)
  install(FILES ${PROJECT_SOURCE_DIR}/dist/talonix.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/dist/bash-completion/talonix
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

# The player for the browser, for `kinetra web` and to serve (index.html):
# installed when it was built (the target talonix_web_player, part of `all`).
if(TALONIX_WEB_PLAYER_DIR)
  install(FILES ${TALONIX_WEB_PLAYER_DIR}/index.html ${TALONIX_WEB_PLAYER_DIR}/page.html
    ${TALONIX_WEB_PLAYER_DIR}/player.js ${TALONIX_WEB_PLAYER_DIR}/talonix.js
    ${TALONIX_WEB_PLAYER_DIR}/talonix.wasm
    DESTINATION ${TALONIX_WEB_PLAYER_INSTALL_DIR} OPTIONAL)
endif()

# Every guide in docs/ but its README, which tells the sources' folder (and
# would take the place of the user's guide).
file(GLOB TALONIX_GUIDES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
list(REMOVE_ITEM TALONIX_GUIDES ${PROJECT_SOURCE_DIR}/docs/README.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${TALONIX_GUIDES}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(BUILD_TESTING)
  # Installs into a scratch prefix and tries what was installed.
  if(TARGET talonix)
    set(TALONIX_INSTALL_TEST_PLAYER ON)
  else()
    set(TALONIX_INSTALL_TEST_PLAYER OFF)
  endif()
  if(TALONIX_WEB_PLAYER_DIR)
    set(TALONIX_INSTALL_TEST_WEB ON)
  else()
    set(TALONIX_INSTALL_TEST_WEB OFF)
  endif()
  add_test(NAME install_tree
    COMMAND ${PROJECT_SOURCE_DIR}/tests/install/install-test.sh ${PROJECT_BINARY_DIR}
      ${TALONIX_INSTALL_TEST_PLAYER} ${TALONIX_INSTALL_TEST_WEB}
      ${TALONIX_VIDEO_MODULE_INSTALL_DIR}/$<TARGET_FILE_NAME:kinetra_video>)
  set_tests_properties(install_tree PROPERTIES TIMEOUT 600)
endif()
