# The compiler tests assemble images in-process and load the test module in all forms.
target_link_libraries(${name} PRIVATE dvtool_yvmasm)
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/modules/testmod_host.cpp)
if(TARGET testmod_native)
  add_dependencies(${name} testmod_native testmod_image)
endif()
