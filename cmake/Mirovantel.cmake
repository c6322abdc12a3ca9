# Shared build helpers: every folder of the layout is one target named Mirovantel::<name>.

set(MIROVANTEL_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)
include(GoogleTest)

# mv_add_library(<name> STATIC|SHARED DIRS <dirs...> [PUBLIC <libs...>] [PRIVATE <libs...>])
# A library over the sources of the given folders (not recursive), with the repository root on
# its include path so users include "folder/Class.h". A folder with no compiled source yet
# becomes a header-only target.
function(mv_add_library name kind)
  cmake_parse_arguments(L "" "" "DIRS;PUBLIC;PRIVATE" ${ARGN})
  set(all)
  foreach(dir IN LISTS L_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c ${dir}/*.h ${dir}/*.ui ${dir}/*.qrc)
    list(APPEND all ${found})
  endforeach()
  set(compiled ${all})
  list(FILTER compiled INCLUDE REGEX "\\.(cpp|c)$")
  if(NOT compiled)
    add_library(${name} INTERFACE)
    add_library(Mirovantel::${name} ALIAS ${name})
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_PUBLIC})
    return()
  endif()
  add_library(${name} ${kind} ${all})
  add_library(Mirovantel::${name} ALIAS ${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${MIROVANTEL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
  if(kind STREQUAL "SHARED")
    install(TARGETS ${name} LIBRARY DESTINATION lib)
  endif()
endfunction()

# mv_add_test(<name> <dir> LIBS <libs...>): one GoogleTest program per area folder under tests/.
function(mv_add_test name dir)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  list(FILTER srcs EXCLUDE REGEX "Fuzz[^/]*\\.cpp$")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  # gtest_main supplies main() unless the area defines its own (e.g. to run a Qt event loop).
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Qt6::Core
    PkgConfig::PLIST) # tests inspect stored archives directly
  target_compile_options(${name} PRIVATE ${MIROVANTEL_WARNINGS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
