# The player for the browser, included by the top-level CMakeLists.txt when
# TALONIX_WEB is on: a build with Emscripten of the portable core, the
# emulated PC, the pacing against real time and this folder. Makes, in
# <build>/player/, the player page (index.html, talonix.js, talonix.wasm:
# a folder to serve) and page.html, the page `kinetra web` fills in.
if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "TALONIX_WEB builds with Emscripten's compiler:\n"
    "  emcmake cmake -S . -B build/web -DTALONIX_WEB=ON && cmake --build build/web")
endif()

# Emscripten's system libraries (libc, libc++, libc++abi, compiler-rt...) come
# from Emscripten's own cache: Debian's is frozen and ships every variant
# this build links (the defaults, with JavaScript exceptions), so none is
# compiled; an Emscripten whose cache is not frozen builds them into its own
# cache once for the machine, under its own lock. No build folder keeps a
# cache of its own.
set(TALONIX_EM_ENV)
# Emscripten's JavaScript tools need acorn, which Debian keeps where only its
# own node looks.
if(IS_DIRECTORY /usr/share/nodejs/acorn)
  list(APPEND TALONIX_EM_ENV NODE_PATH=/usr/share/nodejs)
endif()
# em++ runs once for every file: under the system's Python (em_python.cmake).
include(${PROJECT_SOURCE_DIR}/frontends/web/em_python.cmake)
talonix_em_python(${EMSCRIPTEN_ROOT_PATH} em_python)
if(em_python)
  list(APPEND TALONIX_EM_ENV EMSDK_PYTHON=${em_python})
endif()
if(TALONIX_EM_ENV)
  set(CMAKE_CXX_COMPILER_LAUNCHER env ${TALONIX_EM_ENV})
  set(CMAKE_CXX_LINKER_LAUNCHER env ${TALONIX_EM_ENV})
endif()

# Small code: the page is downloaded; the show waits most of its time.
set(TALONIX_WEB_FLAGS -Os -fexceptions)
add_compile_options(${TALONIX_WEB_FLAGS})

file(GLOB TALONIX_CORE_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/show/*.cpp
  ${PROJECT_SOURCE_DIR}/library/*.cpp
  ${PROJECT_SOURCE_DIR}/display/*.cpp)
file(GLOB PLATFORM_EMULATED_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/platform/emulated/*.cpp
  ${PROJECT_SOURCE_DIR}/platform/common/*.cpp
  ${PROJECT_SOURCE_DIR}/platform/host/*.cpp
  ${PROJECT_SOURCE_DIR}/rootfile/*.cpp)
# The text screen's font (platform/host/text_screen.h).
include(${PROJECT_SOURCE_DIR}/platform/host/font.cmake)
talonix_vga_font(TALONIX_FONT_SOURCE)

set(WEB_DIR ${PROJECT_SOURCE_DIR}/frontends/web)
# The host build names the folder (frontends/web/host.cmake); alone, the
# build writes <build>/player.
set(TALONIX_WEB_OUT ${CMAKE_BINARY_DIR}/player CACHE PATH "Where the player's files are written")
set(WEB_OUT ${TALONIX_WEB_OUT})
add_executable(talonix_web
  ${TALONIX_CORE_SOURCES}
  ${PLATFORM_EMULATED_SOURCES}
  ${TALONIX_FONT_SOURCE}
  ${PROJECT_SOURCE_DIR}/frontends/realtime/pacing.cpp
  ${WEB_DIR}/main.cpp
  ${WEB_DIR}/web_player.cpp)
# The include folders of frontends/web/'s layer and those below it
# (cmake/layers.cmake), for every source: the sources are compiled several to
# a file (below), so the core's and the machine's sources see the folders of
# the browser's layer here, and are held to their own by the host build.
include(${PROJECT_SOURCE_DIR}/cmake/layers.cmake)
target_link_libraries(talonix_web PRIVATE talonix_layer_web)
# The sources are compiled eight to a file (CMake's unity build): every run
# of em++ starts Python and clang, which costs more than most of these files
# do. A name kept to one file (static, or in an unnamed namespace) must
# therefore not repeat in another.
set_target_properties(talonix_web PROPERTIES
  OUTPUT_NAME talonix
  SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${WEB_OUT}
  UNITY_BUILD ON
  UNITY_BUILD_BATCH_SIZE 8)
# Asyncify: the machine's call stack is put aside where the pacer sleeps and
# the browser runs meanwhile. The emulated PC ends a run by throwing, so
# exceptions are caught (Emscripten's JavaScript ones work with Asyncify).
target_link_options(talonix_web PRIVATE ${TALONIX_WEB_FLAGS}
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH -sINITIAL_MEMORY=8MB
  -sEXPORTED_FUNCTIONS=_main,_talonix_web_play,_talonix_web_check
  -sEXPORTED_RUNTIME_METHODS=ccall,FS
  -sINVOKE_RUN=0)

# The pages: the served player (scripts beside it) and the template that
# `kinetra web` fills with everything inline.
add_custom_command(TARGET talonix_web POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${WEB_DIR}/page.html -DPLAYER_JS=${WEB_DIR}/player.js
    -DOUT=${WEB_OUT} -P ${WEB_DIR}/pages.cmake
  COMMENT "Writing the player pages")
set_property(TARGET talonix_web APPEND PROPERTY LINK_DEPENDS ${WEB_DIR}/page.html
  ${WEB_DIR}/player.js ${WEB_DIR}/pages.cmake)
