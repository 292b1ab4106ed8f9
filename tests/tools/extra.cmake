target_link_libraries(${name} PRIVATE dvtool_aaswriter)
# The bot content tests read the sample bot files and levels where the build puts them.
add_dependencies(${name} sample_botfiles sample_bot_levels)
