# The player for the browser inside the host build, for `kinetra web`: when
# Emscripten's emcmake is there, the web build (platform/web/web.cmake) runs
# in <build>/web with its own compiler and its own Emscripten cache, and
# TALONIX_WEB_PLAYER_DIR names the folder of its pages and scripts.
option(TALONIX_WEB_PLAYER "Build the player for the browser for `kinetra web` (needs Emscripten)"
  ON)
set(TALONIX_WEB_PLAYER_DIR "")
find_program(TALONIX_EMCMAKE emcmake)
if(TALONIX_WEB_PLAYER AND TALONIX_EMCMAKE)
  include(ExternalProject)
  set(web_build ${CMAKE_BINARY_DIR}/web)
  set(TALONIX_WEB_PLAYER_DIR ${web_build}/player)
  ExternalProject_Add(talonix_web_player
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${web_build}
    CONFIGURE_COMMAND ${TALONIX_EMCMAKE} ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR>
      -G ${CMAKE_GENERATOR} -DTALONIX_WEB=ON -DCMAKE_BUILD_TYPE=Release
      -DTALONIX_WERROR=${TALONIX_WERROR}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j3
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON
    BUILD_BYPRODUCTS ${TALONIX_WEB_PLAYER_DIR}/page.html ${TALONIX_WEB_PLAYER_DIR}/player.js
      ${TALONIX_WEB_PLAYER_DIR}/talonix.js ${TALONIX_WEB_PLAYER_DIR}/talonix.wasm
      ${TALONIX_WEB_PLAYER_DIR}/index.html)
  message(STATUS "Player for the browser: built with Emscripten in ${web_build}")
else()
  message(STATUS "Player for the browser skipped: needs Emscripten (emcmake); `kinetra web` "
    "will say so")
endif()
