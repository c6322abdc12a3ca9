# The recording tests record from the audio tests' private sound daemon and capture a private X
# server.
if(TARGET media_tests)
  target_sources(media_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/TNAudioControl/PulseDaemon.cpp)
  target_link_libraries(media_tests PRIVATE PkgConfig::XCB)
endif()
