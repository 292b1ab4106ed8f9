# The limit tests start the sample level with the sample game module.
add_dependencies(${name} ybgame_native ybgame_image sample_map)
# The queries built in, so that no weak stand-in of the test support can take their place.
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/server/sv_query.cpp)
