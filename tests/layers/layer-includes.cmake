# Proves that the layers' include folders hold (cmake/layers.cmake): for each
# case, a one-line source that includes HEADER is compiled with the include
# folders of LAYER's target, and must compile (yes) or stop because the
# header is not found (no).
#   cmake -DLAYERS=<layer-includes.txt> -DCXX=<compiler> -DWORK=<dir> -P layer-includes.cmake
# LAYERS, written by tests/CMakeLists.txt, sets roots_<layer> for each layer
# this build has.
include(${LAYERS})

set(cases
  # layer   header                               compiles
  library   library/library.h                    yes
  library   platform/vga.h                       yes
  library   display/display.h                    no
  library   show/show.h                          no
  library   kinetra/report.h                     no
  library   platform/emulated/emulated_pc.h      no
  display   library/library.h                    yes
  display   show/show.h                          no
  show      display/display.h                    yes
  show      kinetra/report.h                     no
  show      platform/host/code_page_437.h        no
  common    platform/runtime.h                   yes
  common    library/library.h                    no
  common    platform/host/pc_keyboard.h          no
  host      platform/console.h                   yes
  host      library/library.h                    no
  host      platform/emulated/emulated_pc.h      no
  emulated  platform/host/pc_keyboard.h          yes
  emulated  platform/common/random.h             yes
  emulated  show/show.h                          no
  emulated  library/library.h                    no
  emulated  frontends/realtime/pacing.h          no
  dos       platform/common/random.h             yes
  dos       platform/host/pc_keyboard.h          no
  dos       show/show.h                          no
  rootfile  library/library.h                    yes
  rootfile  platform/host/code_page_437.h        no
  rootfile  show/show.h                          no
  desktop   rootfile/root_file_check.h           yes
  kinetra   rootfile/root_file_check.h           yes
  host      rootfile/root_file_check.h           no
  realtime  frontends/realtime/pacing.h          yes
  realtime  platform/types.h                     no
  desktop   platform/emulated/emulated_pc.h      yes
  desktop   kinetra/report.h                     no
  kinetra   platform/emulated/emulated_pc.h      yes
  kinetra   frontends/desktop/arguments.h        no
  video     kinetra/export/video_module.h        yes
  video     frontends/desktop/arguments.h        no
)

file(MAKE_DIRECTORY ${WORK})
set(failures 0)
set(checked 0)
list(LENGTH cases length)
math(EXPR last "${length} - 1")
foreach(i RANGE 0 ${last} 3)
  math(EXPR h "${i} + 1")
  math(EXPR c "${i} + 2")
  list(GET cases ${i} layer)
  list(GET cases ${h} header)
  list(GET cases ${c} compiles)
  if(NOT DEFINED roots_${layer})
    continue()  # a layer this build leaves out (the desktop player)
  endif()
  string(MAKE_C_IDENTIFIER "${layer}_${header}" stem)
  set(probe ${WORK}/${stem}.cpp)
  file(WRITE ${probe} "#include \"${header}\"\n")
  set(flags)
  foreach(root ${roots_${layer}})
    list(APPEND flags -I${root})
  endforeach()
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only ${flags} ${probe}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  math(EXPR checked "${checked} + 1")
  if(compiles)
    if(NOT result EQUAL 0)
      message("FAIL: ${layer} cannot include ${header}, a layer below it:\n${output}")
      math(EXPR failures "${failures} + 1")
    endif()
  else()
    string(FIND "${output}" "${header}" named)
    if(result EQUAL 0)
      message("FAIL: ${layer} can include ${header}, which is not below it")
      math(EXPR failures "${failures} + 1")
    elseif(named EQUAL -1 OR NOT output MATCHES "No such file|not found")
      message("FAIL: ${layer} including ${header} failed otherwise than by not finding it:\n"
        "${output}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${checked} layer include cases failed")
endif()
message("layer includes: ${checked} cases hold")
