# The sound test links the whole engine (the client's sound flags, the mixer, the
# output devices) and writes its sounds with our WAV writer. It runs twice: in a home
# whose ALSA default is a null sink, where Wine's audio works, and in an empty home,
# where Wine finds no audio device.
set(win_test_libs "")
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tools/wavwriter/wavwriter.cpp)
set(sound_home ${CMAKE_CURRENT_BINARY_DIR}/sound_home)
set(nodevice_home ${CMAKE_CURRENT_BINARY_DIR}/nodevice_home)
file(WRITE ${sound_home}/.asoundrc "pcm.!default { type null }\n")
file(MAKE_DIRECTORY ${nodevice_home})
set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "HOME=${sound_home};GTEST_FILTER=-WinSoundNoDevice.*")
add_test(NAME ${name}_nodevice COMMAND ${name} --gtest_brief=1 WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(${name}_nodevice PROPERTIES TIMEOUT 120
    ENVIRONMENT "HOME=${nodevice_home};GTEST_FILTER=WinSoundNoDevice.*")
