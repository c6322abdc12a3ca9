# Import of photo files of many pages (TIFF pages, GIF frames) through the library's batch:
# prints the time per file size and how soon a cancel stops it; run bench/photo_import [pages].
add_executable(photo_import ${CMAKE_CURRENT_LIST_DIR}/photo_import.cpp)
target_link_libraries(photo_import PRIVATE Mirovantel::core Qt6::Gui)
target_compile_options(photo_import PRIVATE ${MIROVANTEL_WARNINGS})
