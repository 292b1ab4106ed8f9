# The sound test links the whole engine (the client's sound flags, the mixer, the
# output devices) and writes its sounds with our WAV writer. It runs twice: in a home
# whose ALSA default is a null sink, where Wine's audio works, and with an empty ALSA
# configuration, where Wine finds no audio device even on a machine with a sound card.
# Neither may reach a sound server of the machine's.
set(win_test_libs "")
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tools/wavwriter/wavwriter.cpp)
set(sound_home ${CMAKE_CURRENT_BINARY_DIR}/sound_home)
set(nodevice_home ${CMAKE_CURRENT_BINARY_DIR}/nodevice_home)
file(WRITE ${sound_home}/.asoundrc "pcm.!default { type null }\n")
file(WRITE ${nodevice_home}/asound.conf "")
set(no_server "PULSE_SERVER=unix:${nodevice_home}/no-sound-server")
set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "HOME=${sound_home};${no_server};GTEST_FILTER=-WinSoundNoDevice.*")
add_test(NAME ${name}_nodevice COMMAND ${name} --gtest_brief=1 WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(${name}_nodevice PROPERTIES TIMEOUT 120
    ENVIRONMENT "HOME=${nodevice_home};ALSA_CONFIG_PATH=${nodevice_home}/asound.conf;${no_server};GTEST_FILTER=WinSoundNoDevice.*")
