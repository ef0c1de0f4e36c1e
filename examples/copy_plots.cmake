# cmake -DFROM=build/examples -DTO=examples/plots -P copy_plots.cmake: the pictures
# that `make examples` drew (FROM/plots.txt names them) replace those in TO, so a
# picture no longer drawn goes too.
file(STRINGS "${FROM}/plots.txt" names)
if(NOT names)
  message(FATAL_ERROR "${FROM}/plots.txt names no picture: run make examples first")
endif()
file(GLOB old "${TO}/*.svg")
if(old)
  file(REMOVE ${old})
endif()
foreach(name ${names})
  file(COPY "${FROM}/${name}" DESTINATION "${TO}")
endforeach()
