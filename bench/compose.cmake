# Project composition (frames) and mixing (2400-frame blocks) of a generated project.
if(benchmark_FOUND)
  add_executable(compose_bench ${CMAKE_CURRENT_LIST_DIR}/ComposeBench.cpp)
  target_link_libraries(compose_bench PRIVATE Mirovantel::core benchmark::benchmark)
  target_compile_options(compose_bench PRIVATE ${MIROVANTEL_WARNINGS})
endif()
