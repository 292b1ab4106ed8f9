# Shared build rules: warning level, strict floating point, sanitizers, and the
# one-library-per-folder convention.

set(DV_WARNINGS -Wall -Wextra -Wformat=2 -Wno-format-nonliteral
    -Wundef -Wno-missing-field-initializers)
# Client and server must trace and predict identically: no fast-math, no FMA contraction.
set(DV_FPFLAGS -ffp-contract=off -fno-fast-math)

add_library(dv_options INTERFACE)
target_compile_options(dv_options INTERFACE ${DV_WARNINGS} ${DV_FPFLAGS})
target_include_directories(dv_options INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_definitions(dv_options INTERFACE _FILE_OFFSET_BITS=64)
if(WIN32)
  # Engine text is 8-bit: the system's "A" calls; no min/max macros from the headers.
  target_compile_definitions(dv_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX
                             _WIN32_WINNT=0x0601 __USE_MINGW_ANSI_STDIO=1
                             _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(dv_options INTERFACE -Wshadow=local -Wno-stringop-truncation
                         -Wno-format-truncation)
endif()
if(DV_SANITIZE)
  target_compile_options(dv_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  target_link_options(dv_options INTERFACE -fsanitize=address,undefined)
endif()
if(DV_FUZZ)
  target_compile_options(dv_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(dv_options INTERFACE -fsanitize=address,undefined)
endif()

# Every engine library, in link order; programs and tests link the whole set as one
# group because the subsystems call each other in both directions.
set(DV_ENGINE_LIBS "" CACHE INTERNAL "")

function(dv_engine_library dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  # main.cpp is a program's entry point, built into the programs, not the library.
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(WIN32)
    list(FILTER srcs EXCLUDE REGEX "/standins_commands\\.cpp$")
  endif()
  if(NOT srcs)
    return()
  endif()
  string(REPLACE "/" "_" name "dv_${dir}")
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC dv_options)
  set(DV_ENGINE_LIBS ${DV_ENGINE_LIBS} ${name} CACHE INTERNAL "")
endfunction()

# Links the engine libraries named (or all of them) as one rescanned group.
function(dv_link_engine target)
  set(libs ${ARGN})
  if(NOT libs)
    set(libs ${DV_ENGINE_LIBS})
  endif()
  # The sound system's output device lives in the SDL layer: whatever links sound
  # links it too (the dedicated server links neither).
  if("dv_sound" IN_LIST libs AND DV_WINDOW_LIB)
    list(APPEND libs ${DV_WINDOW_LIB})
    list(REMOVE_DUPLICATES libs)
  endif()
  set(present "")
  foreach(l ${libs})
    if(TARGET ${l})
      list(APPEND present ${l})
    endif()
  endforeach()
  if(present)
    target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${present}>")
  endif()
  target_link_libraries(${target} PRIVATE dv_options dv_minizip ZLIB::ZLIB ${CMAKE_DL_LIBS}
                        ${DV_PLATFORM_LIBS})
  if(WIN32 AND NOT "dv_client" IN_LIST present)
    # The MinGW linker does not resolve references to weak definitions: programs
    # without the client take the client stand-ins as plain definitions.
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/common/core/standins_commands.cpp)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/common/core/standins_commands.cpp
                                PROPERTIES COMPILE_DEFINITIONS "weak=")
  endif()
endfunction()

# A game module as a native library: named as the engine looks for it
# ("<module>x86_64.so") in the given output folder.
function(dv_native_module target source module outdir)
  add_library(${target} SHARED ${source})
  target_link_libraries(${target} PRIVATE dv_options)
  set_target_properties(${target} PROPERTIES
      PREFIX "" OUTPUT_NAME "${module}x86_64" SUFFIX ".so"
      CXX_VISIBILITY_PRESET hidden
      LIBRARY_OUTPUT_DIRECTORY ${outdir})
endfunction()
