target_link_libraries(${name} PRIVATE dvtool_aaswriter)
# The bot files test reads the sample bot files where the build puts them.
add_dependencies(${name} sample_botfiles)
