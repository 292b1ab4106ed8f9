# The test client speaks through the engine's message code and builds its level with
# the map writer: whatever links it gets both, after it on the link line.
target_link_libraries(dvtool_testclient PUBLIC dvtool_mapwriter)
dv_link_engine(dvtool_testclient)
