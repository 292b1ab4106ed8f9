# The client tests load the test UI module from the base game folder and also run both
# client programs, and the dedicated program for its key-binding commands.
add_dependencies(${name} dravik-gl dravik-vk dravik-ded ui_native cgame_native)
target_compile_definitions(${name} PRIVATE DV_GL_PROGRAM="$<TARGET_FILE:dravik-gl>"
                                           DV_VK_PROGRAM="$<TARGET_FILE:dravik-vk>"
                                           DV_DED_PROGRAM="$<TARGET_FILE:dravik-ded>")
# The Vulkan program opens its window and device: a virtual display, one window test
# program at a time, and Mesa's software Vulkan driver only.
set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR "xvfb-run;-a;-s;-screen 0 1280x1024x24")
set_tests_properties(${name} PROPERTIES RESOURCE_LOCK x_display
    ENVIRONMENT "VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json")
target_link_libraries(${name} PRIVATE dvtool_yvmasm dvtool_testclient dvtool_pk3writer dvtool_mapwriter)
# The end-to-end tests of the Vulkan program read its window from the X server.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(${name} PRIVATE PkgConfig::X11)
