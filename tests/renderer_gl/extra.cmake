# The OpenGL back end runs on the fake GL table and, under a virtual X display, on
# Mesa's software driver through the window layer; one window test program at a time.
dv_link_engine(${name} ${DV_ENGINE_LIBS} dv_linux_sdl)
dv_screen_test(${name})
# The OpenGL program, run as a child with the test UI module: its report on this
# machine's driver and its settings.
add_dependencies(${name} dravik-gl ui_native)
target_compile_definitions(${name} PRIVATE DV_GL_PROGRAM="$<TARGET_FILE:dravik-gl>")
# The OpenGL program reaches GL only through the window layer's look-up: it links no GL library.
add_test(NAME opengl_program_links_no_gl
         COMMAND sh -c "! ldd '$<TARGET_FILE:dravik-gl>' | grep -E 'lib(GL|OpenGL|GLX|EGL)[.-]'")
# The world tests write their maps with our map writer through the front end's fixture.
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/renderer/world_fixture.cpp)
target_link_libraries(${name} PRIVATE dvtool_mapwriter)
target_link_libraries(${name} PRIVATE dvtool_imagewriter)
# The model entity's picture comes from our model writer.
target_link_libraries(${name} PRIVATE dvtool_modelwriter)
