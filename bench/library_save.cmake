# Resource library save and load with long movies (hundreds of thousands of block records):
# prints the time of each step; run bench/library_save [video records] [sound records].
add_executable(library_save ${CMAKE_CURRENT_LIST_DIR}/library_save.cpp)
target_link_libraries(library_save PRIVATE Mirovantel::core)
target_compile_options(library_save PRIVATE ${MIROVANTEL_WARNINGS})
