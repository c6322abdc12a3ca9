# Timeline drawing of a 1,000-slide project: full repaint, scroll, zoom and cursor steps.
if(benchmark_FOUND)
  add_executable(timeline_bench ${CMAKE_CURRENT_LIST_DIR}/TimelineBench.cpp)
  target_link_libraries(timeline_bench PRIVATE Mirovantel::views benchmark::benchmark)
  target_compile_options(timeline_bench PRIVATE ${MIROVANTEL_WARNINGS})
endif()
