# The Vulkan back end runs on a fake driver and on Mesa's software driver under a
# virtual X display with the Khronos validation layer; one window test program at a time.
dv_link_engine(${name} ${DV_ENGINE_LIBS} dv_linux_sdl)
dv_screen_test(${name})
# The console's character sheet of the sample content, and FreeType and the font it is
# drawn from, which the test draws the glyphs with itself.
add_dependencies(${name} sample_console_font)
target_link_libraries(${name} PRIVATE dvtool_fontwriter)
target_compile_definitions(${name} PRIVATE DV_CONSOLE_FONT="${DV_CONSOLE_FONT}")
