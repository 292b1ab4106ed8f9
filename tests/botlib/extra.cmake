# Area files for the tests come from the area writer.
target_link_libraries(${name} PRIVATE dvtool_aaswriter)
