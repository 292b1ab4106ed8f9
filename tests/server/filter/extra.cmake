# The filter tests start the sample level with the sample game module.
add_dependencies(${name} ybgame_native ybgame_image sample_map)
