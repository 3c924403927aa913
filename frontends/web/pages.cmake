# Writes the player's pages from the page template:
#   cmake -DTEMPLATE=page.html -DPLAYER_JS=player.js -DOUT=DIR -P pages.cmake
# DIR/index.html, the player page to serve (its scripts beside it), and
# DIR/page.html with DIR/player.js, which `kinetra web` fills in.
file(READ ${TEMPLATE} page)
string(REPLACE "<!--TALONIX_SCRIPTS-->"
  "<script src=\"player.js\"></script>\n<script src=\"talonix.js\"></script>" index "${page}")
file(WRITE ${OUT}/index.html "${index}")
file(WRITE ${OUT}/page.html "${page}")
configure_file(${PLAYER_JS} ${OUT}/player.js COPYONLY)
