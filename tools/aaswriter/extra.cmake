# The area writer builds its levels' maps with the map writer.
target_link_libraries(dvtool_aaswriter PUBLIC dvtool_mapwriter)
