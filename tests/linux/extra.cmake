# A tiny native library, named like a game module, for the loader tests.
add_library(dv_plat_testlib MODULE ${CMAKE_CURRENT_SOURCE_DIR}/linux/plat_testlib.c)
set_target_properties(dv_plat_testlib PROPERTIES PREFIX "" OUTPUT_NAME "plattestx86_64"
                      SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(${name} dv_plat_testlib)
target_compile_definitions(${name} PRIVATE DV_PLAT_TESTLIB="$<TARGET_FILE:dv_plat_testlib>")
