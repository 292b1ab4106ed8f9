# The sound tests write their WAV files with our writer, compare with Python's wave
# module, and look into the dedicated program for sound code.
target_link_libraries(${name} PRIVATE dvtool_wavwriter)
add_dependencies(${name} dravik-ded)
target_compile_definitions(${name} PRIVATE DV_DED_PROGRAM="$<TARGET_FILE:dravik-ded>")
