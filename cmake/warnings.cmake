# The project's compiler warnings and their workarounds, in one place.
#
# Host code (every target of every folder: the core, the platform backends,
# kinetra, the tests, the fuzz harnesses, the benchmarks and the demo) gets
# TALONIX_WARNINGS as directory options, so no target can leave them out.
# The DOS player is compiled outside CMake's compiler set-up (clang -m16,
# platform/dos/CMakeLists.txt) and takes TALONIX_DOS_WARNINGS;
# scripts/check-freestanding.sh compiles the core with the same set.

option(TALONIX_WERROR "Treat warnings as errors" ON)

set(TALONIX_WARNINGS -Wall -Wextra)
if(TALONIX_WERROR)
  list(APPEND TALONIX_WARNINGS -Werror)
endif()

# GCC 12 at -O3 reports a false -Wrestrict inside std::string concatenation
# (GCC bug 105329); it would stop every release build of host-side code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND TALONIX_WARNINGS -Wno-restrict)
endif()

add_compile_options(${TALONIX_WARNINGS})

# The DOS build has one compiler, Debian's clang 14, and stops at any warning
# whatever TALONIX_WERROR says.
set(TALONIX_DOS_WARNINGS -Wall -Wextra -Werror)
