# The end-to-end bot tests run the dedicated program of the build on the sample bot
# level and bot files, and watch it with the test client.
target_link_libraries(${name} PRIVATE dvtool_testclient)
add_dependencies(${name} dravik-ded ybgame_native ybgame_image aaswriter sample_botfiles
                sample_bot_levels)
target_compile_definitions(${name} PRIVATE DV_DED_PROGRAM="$<TARGET_FILE:dravik-ded>"
                           DV_AASWRITER_PROGRAM="$<TARGET_FILE:aaswriter>")
