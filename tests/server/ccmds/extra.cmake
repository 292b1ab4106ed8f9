# The operator-command tests run the sample map with a native game module of their own
# that prints the engine's calls to it. It is built as the game module of the
# "ccmdsgame" mod folder; its source ends in .cc so the test program leaves it out.
add_library(ccmds_game SHARED ${CMAKE_CURRENT_SOURCE_DIR}/server/ccmds/ccmds_game.cc)
target_link_libraries(ccmds_game PRIVATE dv_options)
set_target_properties(ccmds_game PROPERTIES
    PREFIX "" OUTPUT_NAME "ybgamex86_64" SUFFIX ".so"
    CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/ccmdsgame)
add_dependencies(${name} ccmds_game sample_map)
