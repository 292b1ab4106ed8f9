# The console's character sheet of the sample content, drawn at build time from the
# monospaced font Debian ships (fonts-dejavu-core) through FreeType.
find_package(Freetype REQUIRED)
target_link_libraries(dvtool_fontwriter PUBLIC Freetype::Freetype)
target_link_libraries(fontwriter PRIVATE dvtool_imagewriter)
find_file(DV_CONSOLE_FONT DejaVuSansMono.ttf
          PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH REQUIRED)
set(dv_console_sheet ${CMAKE_BINARY_DIR}/yxdv4/gfx/2d/bigchars.tga)
add_custom_command(
    OUTPUT ${dv_console_sheet}
    COMMAND fontwriter ${DV_CONSOLE_FONT} ${dv_console_sheet}
    DEPENDS fontwriter ${DV_CONSOLE_FONT}
    COMMENT "Drawing the console's character sheet")
add_custom_target(sample_console_font ALL DEPENDS ${dv_console_sheet})
