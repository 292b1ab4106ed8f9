# The download tests start the sample level with the sample game module and write
# their archives with the archive writer.
add_dependencies(${name} ybgame_native ybgame_image sample_map)
target_link_libraries(${name} PRIVATE dvtool_pk3writer)
