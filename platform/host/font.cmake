# The PC's 8 x 16 font (code page 437) for drawing the text screen
# (platform/host/text_screen.h), in every build that draws it: the host build
# (kinetra, the desktop player) and the player for the browser. Debian's
# console-data package ships it gzipped; gzip unpacks it at build time and
# cmake/embed.cmake turns it into the array `talonix_vga_font`.
#
#   talonix_vga_font(OUT)   OUT: the generated source, made by the target vga_font
set(TALONIX_FONT_FILE /usr/share/consolefonts/default8x16.psf.gz CACHE FILEPATH
  "The PC's 8 x 16 font as a gzipped PSF1 file")

function(talonix_vga_font out)
  if(NOT EXISTS ${TALONIX_FONT_FILE})
    message(FATAL_ERROR "${TALONIX_FONT_FILE} is missing: install Debian's console-data package "
      "(scripts/install-deps.sh)")
  endif()
  find_program(GZIP_PROGRAM gzip REQUIRED)
  set(dir ${PROJECT_BINARY_DIR}/platform/host)
  file(MAKE_DIRECTORY ${dir})
  set(font ${dir}/default8x16.psf)
  set(source ${dir}/vga_font.cpp)
  add_custom_command(OUTPUT ${source}
    COMMAND ${GZIP_PROGRAM} -dc ${TALONIX_FONT_FILE} > ${font}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${font} -DOUTPUT=${source} -DSYMBOL=talonix_vga_font
      -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${TALONIX_FONT_FILE} ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    COMMENT "Embedding the PC's 8 x 16 font")
  add_custom_target(vga_font DEPENDS ${source})
  set(${out} ${source} PARENT_SCOPE)
endfunction()
