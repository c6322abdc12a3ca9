# Contact sheet of the 39 transitions for review (not a benchmark; output not checked in):
#     QT_QPA_PLATFORM=offscreen build/bin/transition_sheet sheet.png
add_executable(transition_sheet ${CMAKE_CURRENT_LIST_DIR}/TransitionSheet.cpp)
target_link_libraries(transition_sheet PRIVATE Mirovantel::core Mirovantel::resources Qt6::Gui)
target_compile_options(transition_sheet PRIVATE ${MIROVANTEL_WARNINGS})
