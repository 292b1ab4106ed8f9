# The sample level the dedicated server starts on ("+map sample"), written by the map
# writer into the base game folder beside the programs.
set(dv_sample_bsp ${CMAKE_BINARY_DIR}/yxdv4/maps/sample.bsp)
add_custom_command(
    OUTPUT ${dv_sample_bsp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/yxdv4/maps
    COMMAND mapwriter ${CMAKE_CURRENT_LIST_DIR}/sample.map ${dv_sample_bsp}
    DEPENDS mapwriter ${CMAKE_CURRENT_LIST_DIR}/sample.map
    COMMENT "Writing the sample map")
add_custom_target(sample_map ALL DEPENDS ${dv_sample_bsp})

# What the renderer draws the level with: its shader script and the image writer's
# textures.
set(dv_sample_drawing ${CMAKE_BINARY_DIR}/yxdv4/scripts/sample.shader
    ${CMAKE_BINARY_DIR}/yxdv4/textures/sample/wall.tga)
add_custom_command(
    OUTPUT ${dv_sample_drawing}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/sample.shader
            ${CMAKE_BINARY_DIR}/yxdv4/scripts/sample.shader
    COMMAND imagewriter --sample ${CMAKE_BINARY_DIR}/yxdv4
    DEPENDS imagewriter ${CMAKE_CURRENT_LIST_DIR}/sample.shader
    COMMENT "Writing the sample level's shaders and textures")
add_custom_target(sample_drawing ALL DEPENDS ${dv_sample_drawing})

# The fuzz target of the game module's system calls builds its own map and module.
function(dv_samplecontent_link_users)
  if(TARGET fuzz_sv_gamecalls)
    target_link_libraries(fuzz_sv_gamecalls PRIVATE dvtool_mapwriter dvtool_yvmasm)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL dv_samplecontent_link_users)

# The bot files: tools/samplecontent/bots/ is the "botfiles" folder the bot library
# reads its configuration from (characters, weights, items, weapons, chat).
file(GLOB_RECURSE dv_botfile_srcs CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_LIST_DIR}/bots
     ${CMAKE_CURRENT_LIST_DIR}/bots/*)
set(dv_botfiles "")
foreach(f ${dv_botfile_srcs})
  set(out ${CMAKE_BINARY_DIR}/yxdv4/botfiles/${f})
  add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/bots/${f} ${out}
      DEPENDS ${CMAKE_CURRENT_LIST_DIR}/bots/${f})
  list(APPEND dv_botfiles ${out})
endforeach()
add_custom_target(sample_botfiles ALL DEPENDS ${dv_botfiles})

# The bot levels: "bots" (the level to try bots on) and "bots40" (the benchmarks'
# grid), each map with its area file, written by the area writer from one description.
set(dv_bot_levels "")
foreach(l bots bots40)
  set(out ${CMAKE_BINARY_DIR}/yxdv4/maps/${l}.bsp ${CMAKE_BINARY_DIR}/yxdv4/maps/${l}.aas)
  add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/yxdv4/maps
      COMMAND aaswriter ${l} ${CMAKE_BINARY_DIR}/yxdv4/maps
      DEPENDS aaswriter
      COMMENT "Writing the bot level ${l}")
  list(APPEND dv_bot_levels ${out})
endforeach()
add_custom_target(sample_bot_levels ALL DEPENDS ${dv_bot_levels})

# The sample sounds beside it: the default sound, a looping hum, and a 22050 Hz stereo
# music intro and loop.
set(dv_sample_sounds ${CMAKE_BINARY_DIR}/yxdv4/sound/feedback/hit.wav
    ${CMAKE_BINARY_DIR}/yxdv4/sound/world/hum.wav ${CMAKE_BINARY_DIR}/yxdv4/music/intro.wav
    ${CMAKE_BINARY_DIR}/yxdv4/music/loop.wav)
add_custom_command(
    OUTPUT ${dv_sample_sounds}
    COMMAND wavwriter ${CMAKE_BINARY_DIR}/yxdv4
    DEPENDS wavwriter
    COMMENT "Writing the sample sounds")
add_custom_target(sample_sounds ALL DEPENDS ${dv_sample_sounds})
# The sample content's default configuration. Its user-interface and client game
# modules are the native test modules (tests/modules/ui, tests/modules/cgame), which
# the programs load only with "vm_ui" 0 and "vm_cgame" 0, and never from a pure server
# (loose files, no archive to be pure about: "sv_pure" 0). With the bot files beside it
# the bot library sets up at every level ("bot_enable" 1); a level without an area file
# (the sample level) has no bots to move but plays as before.
file(WRITE ${CMAKE_BINARY_DIR}/yxdv4/default.cfg
     "// default configuration of the sample content\nset vm_ui 0\nset vm_cgame 0\nset sv_pure 0\nset bot_enable 1\n")

# The sample model and its skin: a crate with a tag on its lid.
set(dv_sample_models ${CMAKE_BINARY_DIR}/yxdv4/models/sample/crate.md3
    ${CMAKE_BINARY_DIR}/yxdv4/models/sample/crate.skin)
add_custom_command(
    OUTPUT ${dv_sample_models}
    COMMAND modelwriter sample ${CMAKE_BINARY_DIR}/yxdv4
    DEPENDS modelwriter
    COMMENT "Writing the sample model")
add_custom_target(sample_models ALL DEPENDS ${dv_sample_models})
