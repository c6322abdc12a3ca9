# Playback of the 60 s benchmark slideshow in the real preview player (bench/player_compare.sh runs
# it under Xvfb with a private sound server, on 2 cores and on all).
add_executable(player_bench ${CMAKE_CURRENT_LIST_DIR}/PlayerBench.cpp)
target_link_libraries(player_bench PRIVATE Mirovantel::views)
target_compile_options(player_bench PRIVATE ${MIROVANTEL_WARNINGS})
