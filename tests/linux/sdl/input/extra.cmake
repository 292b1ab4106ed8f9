# The game window's input under a running client: the window layer linked, a virtual X
# display, one window test program at a time.
dv_link_engine(${name} ${DV_ENGINE_LIBS} dv_linux_sdl)
add_dependencies(${name} ui_native)
set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR "xvfb-run;-a;-s;-screen 0 1280x1024x24")
set_tests_properties(${name} PROPERTIES RESOURCE_LOCK x_display)
