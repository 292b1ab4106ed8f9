# The client tests load the test UI module from the base game folder and also run both
# client programs.
add_dependencies(${name} dravik-gl dravik-vk dravik-ded ui_native cgame_native)
target_compile_definitions(${name} PRIVATE DV_GL_PROGRAM="$<TARGET_FILE:dravik-gl>"
                                           DV_VK_PROGRAM="$<TARGET_FILE:dravik-vk>")
target_link_libraries(${name} PRIVATE dvtool_yvmasm dvtool_testclient dvtool_pk3writer)
