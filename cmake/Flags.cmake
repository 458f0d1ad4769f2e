# Compiler flags for our own code live here and nowhere else.
add_library(tvl_flags INTERFACE)
if(MSVC)
  target_compile_options(tvl_flags INTERFACE /W4 /WX /permissive- /utf-8 /EHsc)
else()
  target_compile_options(tvl_flags INTERFACE -Wall -Wextra -Werror -Wno-missing-field-initializers)
endif()
if(WIN32)
  # Wide Win32 calls by default, and no min/max macros from <windows.h>
  # (they break std::min). scripts/windows-check parses with the same.
  add_compile_definitions(UNICODE _UNICODE NOMINMAX)
endif()


if(TVL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TVL_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz build needs clang (use the 'fuzz' preset)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Adds a static part of the application library, globbing its folder so that
# parallel work on different subsystems never edits the same CMake file.
function(tvl_add_part name)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS;EXCLUDE" ${ARGN})
  set(srcs)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB part_srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
    list(APPEND srcs ${part_srcs})
  endforeach()
  # One file per system: foo_posix.cpp / foo_linux.cpp here, foo_windows.cpp
  # on Windows.
  if(WIN32)
    list(FILTER srcs EXCLUDE REGEX "_(posix|linux)\\.cpp$")
  else()
    list(FILTER srcs EXCLUDE REGEX "_windows\\.cpp$")
  endif()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "/${ex}$")
  endforeach()
  if(NOT srcs)
    # A subsystem not written yet: keep the target so that others can name it.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/app)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/app)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE tvl_flags)
endfunction()
