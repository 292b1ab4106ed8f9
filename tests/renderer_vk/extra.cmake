# The Vulkan back end runs on a fake driver and on Mesa's software driver under a
# virtual X display with the Khronos validation layer; one window test program at a time.
dv_link_engine(${name} ${DV_ENGINE_LIBS} dv_linux_sdl)
# The server keeps its screen in a file there, which the tests read to see what reached
# the screen without going through the back end's own read-back.
set(xvfb_fbdir ${CMAKE_CURRENT_BINARY_DIR}/${name}_screen)
file(MAKE_DIRECTORY ${xvfb_fbdir})
set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR "xvfb-run;-a;-s;-screen 0 1280x1024x24 -fbdir ${xvfb_fbdir}")
set_tests_properties(${name} PROPERTIES RESOURCE_LOCK x_display ENVIRONMENT "DV_XVFB_FBDIR=${xvfb_fbdir}")
# The front end's fixture serves these tests too.
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/renderer/rf_fixture.cpp)
# The tests hold a connection to the X server so that it does not reset between starts.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(${name} PRIVATE PkgConfig::X11)
# The console's character sheet of the sample content, and FreeType and the font it is
# drawn from, which the test draws the glyphs with itself.
add_dependencies(${name} sample_console_font)
target_link_libraries(${name} PRIVATE dvtool_fontwriter)
target_compile_definitions(${name} PRIVATE DV_CONSOLE_FONT="${DV_CONSOLE_FONT}")
