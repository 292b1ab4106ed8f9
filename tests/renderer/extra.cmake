# The image tests make their files with our image writer and check the readers
# against libpng.
find_package(PNG REQUIRED)
target_link_libraries(${name} PRIVATE dvtool_imagewriter PNG::PNG)
target_link_libraries(${name} PRIVATE dvtool_mapwriter)
