# Puts the static site together in SITE (cmake -P; run by the `site` target):
# the page from web/site, the module in its three flavours and the symbolic
# module from BUILD, the page's tables, the example programs with the help file,
# xterm.js and the font.
foreach(v SITE ROOT BUILD NPM)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "site.cmake needs -D${v}=...")
  endif()
endforeach()
set(FONT /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf)
foreach(needed ${NPM}/@xterm/xterm/lib/xterm.mjs ${FONT})
  if(NOT EXISTS ${needed})
    message(FATAL_ERROR "${needed} is missing (make web installs it)")
  endif()
endforeach()

file(REMOVE_RECURSE ${SITE})
file(MAKE_DIRECTORY ${SITE}/examples ${SITE}/vendor ${SITE}/fonts)
file(GLOB page ${ROOT}/web/site/*)
list(REMOVE_ITEM page ${ROOT}/web/site/syntax.js ${ROOT}/web/site/app.js)
file(COPY ${page} DESTINATION ${SITE})
# The page's module: the generated tables, the source syntax, the page's code.
file(READ ${BUILD}/tables.js tables)
file(READ ${ROOT}/web/site/syntax.js syntax)
file(READ ${ROOT}/web/site/app.js app)
file(WRITE ${SITE}/app.js "${tables}\n${syntax}\n${app}")
foreach(flavour tail plain asyncify symbolic)
  file(COPY ${BUILD}/sig2920-${flavour}.mjs ${BUILD}/sig2920-${flavour}.wasm DESTINATION ${SITE})
endforeach()

# The examples in both forms, NAME.SGA and NAME.sgs beside it; the index lists
# the files, each name's five-field source first.
file(GLOB sources RELATIVE ${ROOT}/examples ${ROOT}/examples/*.SGA ${ROOT}/examples/*.sgs)
list(SORT sources)
file(COPY ${ROOT}/examples/sgh.hlp DESTINATION ${SITE}/examples)
set(names "")
foreach(source ${sources})
  file(COPY ${ROOT}/examples/${source} DESTINATION ${SITE}/examples)
  list(APPEND names "\"${source}\"")
endforeach()
list(JOIN names ", " names)
file(WRITE ${SITE}/examples/index.json "[${names}]\n")

file(COPY ${NPM}/@xterm/xterm/lib/xterm.mjs ${NPM}/@xterm/xterm/css/xterm.css DESTINATION ${SITE}/vendor)
file(COPY ${NPM}/@xterm/xterm/LICENSE DESTINATION ${SITE}/vendor)
file(RENAME ${SITE}/vendor/LICENSE ${SITE}/vendor/xterm-LICENSE)
# The font cut to what the page shows: the characters of CP866 (from the tables),
# the arrows of the key buttons and a few marks of the page's texts.
string(REGEX MATCH "export const CP866 = \\[([^]]*)\\]" _ "${tables}")
string(REGEX REPLACE "[ \n]" "" points "${CMAKE_MATCH_1}")
string(REPLACE "," ";" points "${points}")
set(unicodes "")
foreach(point ${points})
  if(point GREATER_EQUAL 32)
    math(EXPR hex "${point}" OUTPUT_FORMAT HEXADECIMAL)
    list(APPEND unicodes ${hex})
  endif()
endforeach()
list(APPEND unicodes 0x2190 0x2191 0x2192 0x2193 0x2014 0x2026 0x00B7)
list(JOIN unicodes "," unicodes)
find_program(PYFTSUBSET pyftsubset REQUIRED)
execute_process(COMMAND ${PYFTSUBSET} ${FONT} --unicodes=${unicodes} --flavor=woff2 --drop-tables+=FFTM
                        --output-file=${SITE}/fonts/DejaVuSansMono.woff2 RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "pyftsubset could not cut ${FONT}")
endif()
if(EXISTS /usr/share/doc/fonts-dejavu-core/copyright)
  file(COPY /usr/share/doc/fonts-dejavu-core/copyright DESTINATION ${SITE}/fonts)
endif()
