# The start-up tests run the dedicated program itself (command line, exit status,
# the terminal console through a pseudo-terminal).
add_dependencies(${name} dravik-ded)
target_compile_definitions(${name} PRIVATE DV_DED_PROGRAM="$<TARGET_FILE:dravik-ded>")
target_link_libraries(${name} PRIVATE util)
# Until the sample content arrives, the programs' base game folder next to them gets
# an empty default configuration, so "./build.sh run" starts.
if(NOT EXISTS ${CMAKE_BINARY_DIR}/yxdv4/default.cfg)
  file(WRITE ${CMAKE_BINARY_DIR}/yxdv4/default.cfg "// default configuration\n")
endif()
target_link_libraries(${name} PRIVATE dvtool_pk3writer)
