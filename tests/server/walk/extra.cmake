# The walk tests run the sample game module, native and bytecode, on the sample level
# and on a map of their own, against a test client.
target_link_libraries(${name} PRIVATE dvtool_testclient dvtool_mapwriter)
add_dependencies(${name} ybgame_native ybgame_image sample_map)
