# talonix_em_python(ROOT VAR): VAR becomes the Python that should run the
# Emscripten in ROOT, or stays empty to leave it to Emscripten. Debian's
# Emscripten (/usr/share/emscripten) starts every tool, em++ included, as
# `${EMSDK_PYTHON:-python3} ROOT/TOOL.py` through ROOT/wrapper: a python3
# ahead of the system's on PATH (pyenv's shims, a virtual environment) then
# runs once for every file compiled, and costs up to a second of start-up
# each time. The system's own Python, which the package is made for, runs
# it instead.
function(talonix_em_python root var)
  set(python "")
  if(EXISTS ${root}/wrapper AND EXISTS /usr/bin/python3)
    set(python /usr/bin/python3)
  endif()
  set(${var} ${python} PARENT_SCOPE)
endfunction()
