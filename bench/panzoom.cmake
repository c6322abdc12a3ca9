# Where a pan and zoom puts a photo's pictures, composed and exported (bench/PanZoomOffset.cpp).
if(EXISTS ${PROJECT_SOURCE_DIR}/media/QVProjectExportSource.cpp)
  add_executable(panzoom_offset ${CMAKE_CURRENT_LIST_DIR}/PanZoomOffset.cpp)
  target_link_libraries(panzoom_offset PRIVATE Mirovantel::core Qt6::Gui)
  target_compile_options(panzoom_offset PRIVATE ${MIROVANTEL_WARNINGS})
endif()
