# Whole-process timing of the 60 s 1080p slideshow export (bench/export_compare.sh runs it next to
# the ffmpeg and melt anchors).
if(EXISTS ${PROJECT_SOURCE_DIR}/media/QVProjectExportSource.cpp)
  add_executable(export_bench ${CMAKE_CURRENT_LIST_DIR}/ExportBench.cpp)
  target_link_libraries(export_bench PRIVATE Mirovantel::core)
  target_compile_options(export_bench PRIVATE ${MIROVANTEL_WARNINGS})
endif()
