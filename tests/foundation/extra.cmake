# The archive fuzz target also runs inside the foundation tests, over mutated valid archives.
if(TARGET foundation_tests)
  target_sources(foundation_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/foundation/FuzzKeyedUnarchiver.cpp)
endif()
