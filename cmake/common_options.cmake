# Settings every target of the project shares: link fennowick_options.
add_library(fennowick_options INTERFACE)
target_compile_features(fennowick_options INTERFACE cxx_std_23)
target_compile_options(fennowick_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast -Wnon-virtual-dtor)
if(FENNOWICK_WERROR)
  target_compile_options(fennowick_options INTERFACE -Werror)
endif()
target_compile_definitions(fennowick_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
# A measuring build, never shipped: platform/step_probe.h.
option(FENNOWICK_STEP_PROBE "Count each step's calls and times and write the table to stderr" OFF)
if(FENNOWICK_STEP_PROBE)
  target_compile_definitions(fennowick_options INTERFACE FENNOWICK_STEP_PROBE=1)
endif()
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()
