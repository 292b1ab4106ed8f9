# The libraries of the Windows build: zlib from Debian's MinGW package, the rest
# cross-built by build.sh from Debian's source packages into DV_WIN_DEPS.
if(NOT DV_WIN_DEPS)
  message(FATAL_ERROR "DV_WIN_DEPS must name the folder of the cross-built libraries (build.sh windows sets it)")
endif()
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_library(DV_MINIZIP_LIB minizip REQUIRED)
add_library(dv_minizip INTERFACE)
target_link_libraries(dv_minizip INTERFACE ${DV_MINIZIP_LIB} ${ZLIB_LIBRARIES})
target_include_directories(dv_minizip INTERFACE ${DV_WIN_DEPS}/include)
find_package(GTest REQUIRED CONFIG)
# The curl library is static: its users must not expect the DLL's import symbols.
find_package(CURL REQUIRED CONFIG)
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
# The Vulkan headers are the build machine's, used as they are; only their folder is
# put on the cross compiler's path (the loader itself is opened at run time).
set(DV_VULKAN_INCLUDE ${CMAKE_BINARY_DIR}/vulkan-headers)
file(MAKE_DIRECTORY ${DV_VULKAN_INCLUDE})
foreach(d vulkan vk_video)
  if(EXISTS /usr/include/${d} AND NOT EXISTS ${DV_VULKAN_INCLUDE}/${d})
    file(CREATE_LINK /usr/include/${d} ${DV_VULKAN_INCLUDE}/${d} SYMBOLIC)
  endif()
endforeach()
target_include_directories(dv_options SYSTEM INTERFACE ${DV_VULKAN_INCLUDE} ${DV_WIN_DEPS}/include)
# The system libraries every program links: sockets, the multimedia timer, CryptoAPI,
# the console's common controls, the shell and the registry.
set(DV_PLATFORM_LIBS ws2_32 iphlpapi winmm advapi32 comctl32 gdi32 user32 shell32)
# Test programs run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/win32/wine-run.sh)
