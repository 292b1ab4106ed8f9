# The compiler tests assemble images in-process and load the test module in all forms.
target_link_libraries(${name} PRIVATE dvtool_yvmasm)
if(TARGET testmod_native)
  add_dependencies(${name} testmod_native testmod_image)
endif()
