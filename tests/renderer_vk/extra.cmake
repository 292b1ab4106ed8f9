# The Vulkan back end runs on a fake driver and on Mesa's software driver under a
# virtual X display with the Khronos validation layer; one window test program at a time.
dv_link_engine(${name} ${DV_ENGINE_LIBS} dv_linux_sdl)
set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR "xvfb-run;-a;-s;-screen 0 1280x1024x24")
set_tests_properties(${name} PROPERTIES RESOURCE_LOCK x_display)
