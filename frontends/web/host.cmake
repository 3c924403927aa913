# The player for the browser inside the host build, for `kinetra web`: when
# Emscripten's emcmake is there, the web build (frontends/web/web.cmake) runs
# in <build>/web with its own compiler, as target talonix_web_player (part of
# `all`; nothing else depends on it, so kinetra and the demo never wait for
# it), and TALONIX_WEB_PLAYER_DIR names the folder of its pages and scripts,
# <build>/web/player, where the build tree's kinetra finds them.
option(TALONIX_WEB_PLAYER "Build the player for the browser for `kinetra web` (needs Emscripten)"
  ON)
# Where the player's files are, in the build tree and installed (relative to
# the prefix; cmake/install.cmake), whether this build makes them or not:
# kinetra looks for them there.
include(GNUInstallDirs)
set(TALONIX_WEB_PLAYER_BUILT_DIR ${CMAKE_BINARY_DIR}/web/player)
set(TALONIX_WEB_PLAYER_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/talonix/web)
set(TALONIX_WEB_PLAYER_DIR "")
find_program(TALONIX_EMCMAKE emcmake)
if(TALONIX_WEB_PLAYER AND TALONIX_EMCMAKE)
  include(ExternalProject)
  include(${PROJECT_SOURCE_DIR}/frontends/web/em_python.cmake)
  get_filename_component(em_root ${TALONIX_EMCMAKE} REALPATH)
  get_filename_component(em_root ${em_root} DIRECTORY)
  talonix_em_python(${em_root} em_python)
  # emcmake and the configure step's compiler checks under that Python; the
  # web build's own compiles get it through their launcher (web.cmake).
  set(em_env)
  if(em_python)
    set(em_env ${CMAKE_COMMAND} -E env EMSDK_PYTHON=${em_python})
  endif()
  # One configuration, made by the host build's own kind of tool: under Make
  # the web build's make joins the host's jobs ($(MAKE) shares its job
  # server); under Ninja (or any other generator) it is a Ninja build of its
  # own, of three jobs.
  if(CMAKE_GENERATOR STREQUAL "Unix Makefiles")
    set(web_generator "Unix Makefiles")
    set(web_build_command $(MAKE))
  else()
    find_program(TALONIX_NINJA NAMES ninja ninja-build REQUIRED)
    set(web_generator Ninja)
    set(web_build_command ${CMAKE_COMMAND} --build <BINARY_DIR> -j3)
  endif()
  get_filename_component(web_build ${TALONIX_WEB_PLAYER_BUILT_DIR} DIRECTORY)
  set(TALONIX_WEB_PLAYER_DIR ${TALONIX_WEB_PLAYER_BUILT_DIR})
  ExternalProject_Add(talonix_web_player
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${web_build}
    CONFIGURE_COMMAND ${em_env} ${TALONIX_EMCMAKE} ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR>
      -G ${web_generator} -DTALONIX_WEB=ON -DCMAKE_BUILD_TYPE=Release
      -DTALONIX_WEB_OUT=${TALONIX_WEB_PLAYER_BUILT_DIR}
      -DTALONIX_WERROR=${TALONIX_WERROR}
    BUILD_COMMAND ${web_build_command}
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
