# Export hand-off: output encoding of rendered tiles and the BGRA to YUV 4:2:0 conversion.
if(benchmark_FOUND)
  add_executable(export_handoff_bench ${CMAKE_CURRENT_LIST_DIR}/ExportHandoffBench.cpp)
  target_link_libraries(export_handoff_bench PRIVATE Mirovantel::imaging Mirovantel::TNCodec3 benchmark::benchmark)
  target_compile_options(export_handoff_bench PRIVATE ${MIROVANTEL_WARNINGS})
endif()
