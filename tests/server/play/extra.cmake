# The play tests run the snapshot test module on the play level against test clients.
target_link_libraries(${name} PRIVATE dvtool_testclient)
add_dependencies(${name} snapgame_native)
