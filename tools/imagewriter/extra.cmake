find_package(JPEG REQUIRED)
target_link_libraries(dvtool_imagewriter PUBLIC ZLIB::ZLIB JPEG::JPEG)
