# The operator-command tests run the sample map with a native game module of their own
# that prints the engine's calls to it. It is built as the game module of the
# "ccmdsgame" mod folder; its source ends in .cc so the test program leaves it out.
dv_native_module(ccmds_game ${CMAKE_CURRENT_SOURCE_DIR}/server/ccmds/ccmds_game.cc ybgame
                 ${CMAKE_BINARY_DIR}/ccmdsgame)
add_dependencies(${name} ccmds_game sample_map)
