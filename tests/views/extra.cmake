# The player's sound tests play into the audio tests' private sound daemon.
if(TARGET views_tests)
  target_sources(views_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/TNAudioControl/PulseDaemon.cpp)
endif()
