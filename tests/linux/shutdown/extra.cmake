# The shutdown tests run the dedicated program on the sample level, and an engine of
# their own on it too, with the test client connected.
add_dependencies(${name} dravik-ded ybgame_native ybgame_image sample_map)
target_compile_definitions(${name} PRIVATE DV_DED_PROGRAM="$<TARGET_FILE:dravik-ded>")
target_link_libraries(${name} PRIVATE dvtool_testclient util)
