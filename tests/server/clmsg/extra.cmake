# The client-message tests run the sample level with the native sample game module and
# write the archives of a pure server with the archive writer.
add_dependencies(${name} ybgame_native ybgame_image sample_map)
target_link_libraries(${name} PRIVATE dvtool_pk3writer)
