# Codec layer: whole-process timing against the ffmpeg tool (bench/codec_compare.sh runs both).
add_executable(codec_bench ${CMAKE_CURRENT_LIST_DIR}/codec_bench.cpp)
target_link_libraries(codec_bench PRIVATE Mirovantel::TNCodec3 Qt6::Gui)
target_compile_options(codec_bench PRIVATE ${MIROVANTEL_WARNINGS})
