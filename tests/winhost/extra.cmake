# The Windows programs run under Wine from here, on the sample level this build writes;
# build.sh windows names the Windows build folder (DV_WINDOWS_BUILD).
add_dependencies(${name} ybgame_image sample_map)
target_link_libraries(${name} PRIVATE dvtool_testclient)
# The client programs' runs draw the client tests' room, compared with its ray cast.
target_link_libraries(${name} PRIVATE dvtool_pk3writer dvtool_mapwriter)
