# Media parse (decode + cache files): whole-process timing against the ffmpeg tool
# (bench/avsource_compare.sh runs both).
add_executable(avsource_parse ${CMAKE_CURRENT_LIST_DIR}/avsource_parse.cpp)
target_link_libraries(avsource_parse PRIVATE Mirovantel::core)
target_compile_options(avsource_parse PRIVATE ${MIROVANTEL_WARNINGS})
