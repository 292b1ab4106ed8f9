target_link_libraries(${name} PRIVATE dvtool_aaswriter)
