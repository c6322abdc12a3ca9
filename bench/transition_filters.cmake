# Transition filters: one 1920 × 1080 frame of each at half time, on 2 threads.
if(benchmark_FOUND)
  add_executable(transition_filters_bench ${CMAKE_CURRENT_LIST_DIR}/TransitionFiltersBench.cpp)
  target_link_libraries(transition_filters_bench PRIVATE Mirovantel::imaging benchmark::benchmark)
  target_compile_options(transition_filters_bench PRIVATE ${MIROVANTEL_WARNINGS})
endif()
