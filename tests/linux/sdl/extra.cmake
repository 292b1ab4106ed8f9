# The window layer links SDL2; its tests run on a virtual X display with Mesa's software
# OpenGL and Vulkan drivers, one window test program at a time.
dv_link_engine(${name} ${DV_ENGINE_LIBS} dv_linux_sdl)
# The tests read what the X server shows of the window.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(${name} PRIVATE PkgConfig::X11)
set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR "xvfb-run;-a;-s;-screen 0 1280x1024x24")
set_tests_properties(${name} PROPERTIES RESOURCE_LOCK x_display)

# The dedicated server must not need a display library.
add_test(NAME dedicated_links_no_sdl
         COMMAND sh -c "! ldd '$<TARGET_FILE:dravik-ded>' | grep -i sdl")
