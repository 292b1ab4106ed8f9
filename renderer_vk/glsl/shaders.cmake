# The back end's shader modules: each GLSL source compiled (with its variant's defines)
# into SPIR-V for Vulkan 1.0, checked by spirv-val, and kept as a uint32 array in the
# back end's library. The table below is the creation order.
# build.sh installs both tools; the script finds them on the path.
find_program(DV_GLSLANG glslangValidator REQUIRED)
find_program(DV_SPIRV_VAL spirv-val REQUIRED)

set(dv_glsl_dir ${CMAKE_SOURCE_DIR}/renderer_vk/glsl)
set(dv_spirv_dir ${CMAKE_BINARY_DIR}/renderer_vk/spirv)
file(MAKE_DIRECTORY ${dv_spirv_dir})
file(GLOB dv_glsl_includes ${dv_glsl_dir}/*.glsl)

# Entries: C name | source | defines (;-free, comma separated) | handle | debug name.
set(dv_modules "")
set(tnames single double triple)
foreach(t 1 2 3)
  math(EXPR ti "${t} - 1")
  list(GET tnames ${ti} tn)
  foreach(cl 0 1)
    if(t EQUAL 1 AND cl EQUAL 1)
      continue()
    endif()
    foreach(env 0 1)
      foreach(fog 0 1)
        set(suffix "")
        if(cl)
          string(APPEND suffix "+cl")
        endif()
        if(env)
          string(APPEND suffix "+env")
        endif()
        if(fog)
          string(APPEND suffix "+fog")
        endif()
        list(APPEND dv_modules
             "vert_${t}_${cl}_${env}_${fog}|gen.vert|NUM_TEX=${t},USE_CL=${cl},USE_ENV=${env},USE_FOG=${fog}|vert[${ti}][${cl}][${env}][${fog}]|${tn}-texture${suffix} vertex module")
      endforeach()
    endforeach()
  endforeach()
endforeach()
list(APPEND dv_modules
     "frag_df|gen.frag|NUM_TEX=1,USE_CL=0,USE_FOG=0,DEPTH_ONLY=1|frag_df|single-texture df fragment module"
     "vert_ident|ident.vert||vert_ident|single-texture ident.color vertex module"
     "frag_ident|ident.frag||frag_ident|single-texture ident.color fragment module")
foreach(t 1 2 3)
  math(EXPR ti "${t} - 1")
  list(GET tnames ${ti} tn)
  foreach(cl 0 1)
    if(t EQUAL 1 AND cl EQUAL 1)
      continue()
    endif()
    foreach(fog 0 1)
      set(suffix "")
      if(cl)
        string(APPEND suffix "+cl")
      endif()
      if(fog)
        string(APPEND suffix "+fog")
      endif()
      list(APPEND dv_modules
           "frag_${t}_${cl}_${fog}|gen.frag|NUM_TEX=${t},USE_CL=${cl},USE_FOG=${fog},DEPTH_ONLY=0|frag[${ti}][${cl}][${fog}]|${tn}-texture${suffix} fragment module")
    endforeach()
  endforeach()
endforeach()
list(APPEND dv_modules
     "vert_light|light.vert|USE_FOG=0|light_vert[0]|light vertex module"
     "vert_light_fog|light.vert|USE_FOG=1|light_vert[1]|light fog vertex module"
     "frag_light|light.frag|LINEAR=0,USE_FOG=0|light_frag[0][0]|light fragment module"
     "frag_light_fog|light.frag|LINEAR=0,USE_FOG=1|light_frag[0][1]|light fog fragment module"
     "frag_light_line|light.frag|LINEAR=1,USE_FOG=0|light_frag[1][0]|linear light fragment module"
     "frag_light_line_fog|light.frag|LINEAR=1,USE_FOG=1|light_frag[1][1]|linear light fog fragment module"
     "frag_color|color.frag||color_frag|single-color fragment module"
     "vert_color|color.vert||color_vert|single-color vertex module"
     "vert_fog|fog.vert||fog_vert|fog-only vertex module"
     "frag_fog|fog.frag||fog_frag|fog-only fragment module"
     "vert_dot|dot.vert||dot_vert|dot vertex module"
     "frag_dot|dot.frag||dot_frag|dot fragment module"
     "frag_bloom|bloom.frag||bloom_frag|bloom extraction fragment module"
     "frag_blur|blur.frag||blur_frag|gaussian blur fragment module"
     "frag_blend|blend.frag||blend_frag|final bloom blend fragment module"
     "frag_gamma|gamma.frag||gamma_frag|gamma post-processing fragment module"
     "vert_gamma|gamma.vert||gamma_vert|gamma post-processing vertex module")

set(dv_spirv_headers "")
set(dv_spirv_table "")
set(dv_spirv_includes "")
foreach(m ${dv_modules})
  string(REPLACE "|" ";" f "${m}")
  list(GET f 0 cname)
  list(GET f 1 src)
  list(GET f 2 defs)
  list(GET f 3 slot)
  list(GET f 4 dname)
  set(dargs "")
  if(defs)
    string(REPLACE "," ";" dl "${defs}")
    foreach(d ${dl})
      list(APPEND dargs "-D${d}")
    endforeach()
  endif()
  set(spv ${dv_spirv_dir}/${cname}.spv)
  set(hdr ${dv_spirv_dir}/${cname}.h)
  add_custom_command(
      OUTPUT ${hdr} ${spv}
      COMMAND sh ${dv_glsl_dir}/compile.sh ${dv_glsl_dir}/${src} ${spv} ${hdr} spirv_${cname}
              ${dargs}
      DEPENDS ${dv_glsl_dir}/${src} ${dv_glsl_includes} ${dv_glsl_dir}/compile.sh
      COMMENT "SPIR-V ${dname}"
      VERBATIM)
  list(APPEND dv_spirv_headers ${hdr})
  string(APPEND dv_spirv_includes "#include \"${cname}.h\"\n")
  string(APPEND dv_spirv_table
         "    {spirv_${cname}, sizeof(spirv_${cname}), \"${dname}\", &vk.modules.${slot}},\n")
endforeach()
list(LENGTH dv_modules dv_module_count)
if(NOT dv_module_count EQUAL 50)
  message(FATAL_ERROR "the back end carries 50 shader modules, the table has ${dv_module_count}")
endif()

file(CONFIGURE OUTPUT ${dv_spirv_dir}/vk_spirv.cpp CONTENT
"// Made by the build from renderer_vk/glsl/shaders.cmake.
#include <cstdint>
#include \"renderer_vk/vk_local.h\"
${dv_spirv_includes}
const vk_spirv_module_t vk_spirv_modules[VK_SHADER_MODULE_COUNT] = {
${dv_spirv_table}};
" @ONLY)
target_sources(dv_renderer_vk PRIVATE ${dv_spirv_dir}/vk_spirv.cpp ${dv_spirv_headers})
target_include_directories(dv_renderer_vk PRIVATE ${dv_spirv_dir})
