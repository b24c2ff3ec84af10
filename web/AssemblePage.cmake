cmake_minimum_required(VERSION 3.25)
# Puts the style, the page's script and the engine (with its worker's script) into the page's
# template: one file that needs nothing else. Run with -P; TEMPLATE, STYLE, SCRIPT, WORKER, ENGINE,
# VERSION and OUTPUT given.
file(READ ${TEMPLATE} page)
file(READ ${STYLE} style)
file(READ ${SCRIPT} script)
file(READ ${WORKER} worker)
file(READ ${ENGINE} engine)
# Inside a script element only "</script" could end it early.
string(REPLACE "</script" "<\\/script" engine "${engine}")
string(REPLACE "</script" "<\\/script" worker "${worker}")
string(REPLACE "@STYLE@" "${style}" page "${page}")
string(REPLACE "@SCRIPT@" "${script}" page "${page}")
string(REPLACE "@WORKER@" "${engine}\n${worker}" page "${page}")
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
file(WRITE ${OUTPUT}.new "${page}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
