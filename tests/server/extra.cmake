# The server tests also run the dedicated program on the sample content.
add_dependencies(${name} dravik-ded ybgame_native ybgame_image sample_map)
target_compile_definitions(${name} PRIVATE DV_DED_PROGRAM="$<TARGET_FILE:dravik-ded>")
