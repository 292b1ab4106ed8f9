# The bot tests run the sample game module, native and bytecode, with the bot library
# on the sample bot level and on one the area writer makes, with the sample bot files.
target_link_libraries(${name} PRIVATE dvtool_aaswriter dvtool_mapwriter dvtool_testclient)
add_dependencies(${name} ybgame_native ybgame_image sample_map sample_botfiles sample_bot_levels)
