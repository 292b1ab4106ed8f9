# The area writer builds its levels' maps with the map writer.
target_link_libraries(dvtool_aaswriter PUBLIC dvtool_mapwriter)
# The program writes the map's checksum as the server computes it.
target_link_libraries(aaswriter PRIVATE dv_common_core)
