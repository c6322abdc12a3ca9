# Image engine: frame composition speed at full size and at preview scale.
if(benchmark_FOUND)
  add_executable(imaging_bench ${CMAKE_CURRENT_LIST_DIR}/ImagingBench.cpp)
  target_link_libraries(imaging_bench PRIVATE Mirovantel::imaging benchmark::benchmark)
  target_compile_options(imaging_bench PRIVATE ${MIROVANTEL_WARNINGS})
endif()
