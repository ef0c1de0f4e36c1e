# The design folder's sources, in two lists: the coefficient chains, which need only
# isa/ and dos/ (the symbolic form links them alone, and so can the browser build),
# and the design of filters and oscillators on liquid-dsp's prototypes with the
# check through the workbench. This folder's CMakeLists.txt builds each as a library.
set(SIG_COEFFICIENT_SOURCES coefficient.cpp coefficient_design.cpp)
set(SIG_DESIGN_SOURCES pass_model.cpp pass_rate.cpp prototype.cpp sections.cpp structures.cpp filter.cpp oscillator.cpp source_writer.cpp spec_checks.cpp check.cpp)
list(TRANSFORM SIG_COEFFICIENT_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
list(TRANSFORM SIG_DESIGN_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
