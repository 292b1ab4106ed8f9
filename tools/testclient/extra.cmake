# The test client speaks through the engine's message code and builds its level with
# the map writer: whatever links it gets both, after it on the link line.
target_link_libraries(dvtool_testclient PUBLIC dvtool_mapwriter)
dv_link_engine(dvtool_testclient)

# The fuzz target of the client's parser is made later, in fuzz/.
function(dv_testclient_link_users)
  if(TARGET fuzz_testclient_message)
    target_link_libraries(fuzz_testclient_message PRIVATE dvtool_testclient)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL dv_testclient_link_users)
