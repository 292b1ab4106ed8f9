target_link_libraries(dvtool_pk3writer PUBLIC PkgConfig::MINIZIP ZLIB::ZLIB)
