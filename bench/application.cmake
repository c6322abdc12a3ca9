# The application: window pictures of every view, a generated project for the start-up timing.
add_executable(window_pictures ${CMAKE_CURRENT_LIST_DIR}/WindowPictures.cpp)
target_link_libraries(window_pictures PRIVATE Mirovantel::app Mirovantel::resources)
target_compile_options(window_pictures PRIVATE ${MIROVANTEL_WARNINGS})

add_executable(make_project ${CMAKE_CURRENT_LIST_DIR}/MakeProject.cpp)
target_link_libraries(make_project PRIVATE Mirovantel::core)
target_compile_options(make_project PRIVATE ${MIROVANTEL_WARNINGS})
