# Costs of the dispatch queues, the notification centre and observable properties.
if(benchmark_FOUND)
  add_executable(bench_foundation_dispatch ${CMAKE_CURRENT_LIST_DIR}/FoundationDispatchBench.cpp)
  target_link_libraries(bench_foundation_dispatch PRIVATE Mirovantel::foundation benchmark::benchmark)
  target_compile_options(bench_foundation_dispatch PRIVATE ${MIROVANTEL_WARNINGS})
endif()
