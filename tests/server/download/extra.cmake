# The download tests start the sample level with the sample game module, write their
# archives with the archive writer and fetch them with the test client.
add_dependencies(${name} ybgame_native ybgame_image sample_map)
target_link_libraries(${name} PRIVATE dvtool_pk3writer dvtool_testclient)
