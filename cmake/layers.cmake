# The layers, and which include folders each one sees.
#
# Code includes "layer/file.h" paths, always from the top of the tree. Every
# layer gets an include folder of its own in the build tree,
# <build>/layers/NAME, which holds only a link to its sources' folder at the
# same place (platform/host -> <build>/layers/host/platform/host); a layer's
# target sees its own folder and those of the layers below it, nothing else.
# So a source of library/ that includes display/ or show/, a core source that
# includes kinetra/ or a machine that includes the core does not compile.
#
#   platform   platform/*.h            the machine's services; below everything
#   common     platform/common/        on platform          (the DOS player's too)
#   host       platform/host/          on platform
#   emulated   platform/emulated/      on common, host
#   dos        platform/dos/           on common
#   library    library/                on platform
#   display    display/                on library
#   show       show/                   on display
#   rootfile   rootfile/               on library           (host-side, above the core)
#   realtime   frontends/realtime/     on nothing
#   desktop    frontends/desktop/      on show, emulated, rootfile, realtime
#   web        frontends/web/          on show, emulated, rootfile, realtime
#   kinetra    kinetra/                on show, emulated, rootfile
#
# The core and the machines both sit on the platform headers alone and meet
# only at link time, where a program takes the core and one machine.
# Tests, fuzz harnesses, benchmarks and the demo see the whole tree. The
# browser's build (frontends/web/web.cmake) includes this file too and gives
# all its sources, compiled several to a file, the folders of layer web.
#
# talonix_layer_<name> is an INTERFACE target that carries a layer's folders
# (its own and those below, through its links); a layer's code target links
# it. TALONIX_LAYER_ROOTS_<name> lists the same folders for builds outside
# CMake's compiler set-up (the DOS player, platform/dos/CMakeLists.txt).
# TALONIX_LAYER_OF_<folder> names the layer of a folder of sources.

set(TALONIX_LAYERS_DIR ${PROJECT_BINARY_DIR}/layers)
# Made afresh at every configure, so that no link outlives its source.
file(REMOVE_RECURSE ${TALONIX_LAYERS_DIR})

# talonix_layer(NAME FOLDER [BELOW LAYER...]): the layer NAME of the sources
# in FOLDER (relative to the top of the tree), on the layers BELOW.
function(talonix_layer name folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "BELOW")
  set(root ${TALONIX_LAYERS_DIR}/${name})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  talonix_layer_target(${name} ${root} ${arg_BELOW})
  set(TALONIX_LAYER_OF_${folder} ${name} PARENT_SCOPE)
  set(TALONIX_LAYER_ROOTS_${name} ${TALONIX_LAYER_ROOTS_${name}} PARENT_SCOPE)
endfunction()

# The target and the folder list of layer NAME with the include folder ROOT.
macro(talonix_layer_target name root)
  add_library(talonix_layer_${name} INTERFACE)
  target_include_directories(talonix_layer_${name} INTERFACE ${root})
  set(TALONIX_LAYER_ROOTS_${name} ${root})
  foreach(below ${ARGN})
    target_link_libraries(talonix_layer_${name} INTERFACE talonix_layer_${below})
    list(APPEND TALONIX_LAYER_ROOTS_${name} ${TALONIX_LAYER_ROOTS_${below}})
  endforeach()
  list(REMOVE_DUPLICATES TALONIX_LAYER_ROOTS_${name})
endmacro()

# The platform headers: a link for each header, since their folder also
# holds the machines. A new header re-runs the configure (CONFIGURE_DEPENDS).
file(GLOB platform_headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/platform
  ${PROJECT_SOURCE_DIR}/platform/*.h)
file(MAKE_DIRECTORY ${TALONIX_LAYERS_DIR}/platform/platform)
foreach(header ${platform_headers})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/platform/${header}
    ${TALONIX_LAYERS_DIR}/platform/platform/${header} SYMBOLIC)
endforeach()
talonix_layer_target(platform ${TALONIX_LAYERS_DIR}/platform)

talonix_layer(common platform/common BELOW platform)
talonix_layer(host platform/host BELOW platform)
talonix_layer(emulated platform/emulated BELOW common host)
talonix_layer(dos platform/dos BELOW common)
talonix_layer(library library BELOW platform)
talonix_layer(display display BELOW library)
talonix_layer(show show BELOW display)
talonix_layer(rootfile rootfile BELOW library)
talonix_layer(realtime frontends/realtime)
talonix_layer(desktop frontends/desktop BELOW show emulated rootfile realtime)
talonix_layer(web frontends/web BELOW show emulated rootfile realtime)
talonix_layer(kinetra kinetra BELOW show emulated rootfile)

# talonix_layer_roots(SOURCE OUT): in OUT the include folders that SOURCE (a
# path in the tree) sees: those of its folder's layer, or the top of the
# tree for sources outside the layers (tests, benchmarks).
function(talonix_layer_roots source out)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
  get_filename_component(folder ${relative} DIRECTORY)
  if(DEFINED TALONIX_LAYER_OF_${folder})
    set(${out} ${TALONIX_LAYER_ROOTS_${TALONIX_LAYER_OF_${folder}}} PARENT_SCOPE)
  else()
    set(${out} ${PROJECT_SOURCE_DIR} PARENT_SCOPE)
  endif()
endfunction()
