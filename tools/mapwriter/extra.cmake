# The fuzz target and the benchmark of the collision model build their maps with the
# writer; their folders are read after this one, so link them once all are known.
function(dv_mapwriter_link_users)
  foreach(t fuzz_cm_load fuzz_world_load bench_cm_trace bench_cm_patch bench_world_load
           bench_rf_world_view)
    if(TARGET ${t})
      target_link_libraries(${t} PRIVATE dvtool_mapwriter)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL dv_mapwriter_link_users)
