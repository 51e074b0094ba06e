# The stub: a PE32 GUI program without exceptions, RTTI or the allocating
# standard library, linked without a timestamp and padded to StubSize bytes.
set(SFX_STUB_SIZE 61952)

enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The icon is drawn by a script kept in the repo, so the build makes it.
set(SFX_ICON ${CMAKE_CURRENT_BINARY_DIR}/MnIcon.ico)
add_custom_command(OUTPUT ${SFX_ICON}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/make-icon.py ${SFX_ICON}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make-icon.py
  COMMENT "Drawing MnIcon")
# The version information, with the project's version, padded to the room
# of the builder's table (tools/tarvex-build/versioninfo.h).
set(SFX_VERSIONINFO ${CMAKE_CURRENT_BINARY_DIR}/version.bin)
add_custom_command(OUTPUT ${SFX_VERSIONINFO}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/make-versioninfo.py ${PROJECT_VERSION} ${SFX_VERSIONINFO}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make-versioninfo.py ${CMAKE_SOURCE_DIR}/tools/tarvex-build/versioninfo.h
  COMMENT "Version information")
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/resources.rc PROPERTIES
  OBJECT_DEPENDS "${SFX_ICON};${SFX_VERSIONINFO};${CMAKE_SOURCE_DIR}/src/sfx32.manifest;${CMAKE_SOURCE_DIR}/src/resource.h")

add_executable(sfx32_linked WIN32
  ${SFX_PORTABLE_SOURCES}
  src/platform_win32.cpp
  src/app.cpp
  src/ui.cpp
  src/resources.rc)
target_include_directories(sfx32_linked PRIVATE src ${CMAKE_CURRENT_BINARY_DIR})
target_compile_definitions(sfx32_linked PRIVATE SFX_TARGET=1 WINVER=0x0501 _WIN32_WINNT=0x0501)
target_compile_options(sfx32_linked PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:-Oz -flto -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
  -fno-threadsafe-statics -ffunction-sections -fdata-sections -Wall -Wextra>)
set_target_properties(sfx32_linked PROPERTIES OUTPUT_NAME sfx32_linked)
# Link-time optimisation across the modules, for size (-Oz; the decoder's
# loops come out as with -Os): the level again at link time, and one
# partition so that the output does not depend on how the work was split.
target_link_options(sfx32_linked PRIVATE
  -Oz -flto -flto-partition=one -mwindows -static-libgcc -static-libstdc++ -s -Wl,--gc-sections
  -Wl,--no-insert-timestamp -Wl,--build-id=none -Wl,-T,${CMAKE_SOURCE_DIR}/cmake/stub-sections.ld)
set_target_properties(sfx32_linked PROPERTIES LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/stub-sections.ld)
# Only DLLs that Windows always takes from its system directory are imported
# statically; comctl32 and mpr are loaded by full path when first needed.
target_link_libraries(sfx32_linked PRIVATE kernel32 user32 gdi32 shell32)

set(SFX_STUB ${CMAKE_CURRENT_BINARY_DIR}/sfx32.exe)
add_custom_command(OUTPUT ${SFX_STUB}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/pad-stub.py
          $<TARGET_FILE:sfx32_linked> ${SFX_STUB} ${SFX_STUB_SIZE}
  DEPENDS sfx32_linked ${CMAKE_SOURCE_DIR}/scripts/pad-stub.py
  COMMENT "Padding the stub to ${SFX_STUB_SIZE} bytes")
add_custom_target(stub ALL DEPENDS ${SFX_STUB})

if(NOT BUILD_TESTING)
  return()
endif()

# The path helpers on the real Win32 calls, run under Wine by the tests.
add_executable(misc_win32_test tests/win32/misc_win32_test.cpp src/misc.cpp src/state.cpp src/platform_win32.cpp)
target_include_directories(misc_win32_test PRIVATE src tests/support)
target_compile_options(misc_win32_test PRIVATE -O2 -fno-exceptions -fno-rtti)
target_link_options(misc_win32_test PRIVATE -static-libgcc -static-libstdc++)
target_link_libraries(misc_win32_test PRIVATE kernel32 user32 shell32)

# The Wine benchmark's floor: the plain Win32 calls of an extraction
# (bench/wine_bench.sh), a test program like the end-to-end ones.
add_executable(wine_floor bench/wine/floor.cpp)
target_compile_options(wine_floor PRIVATE -O2 -Wall -Wextra)
target_link_options(wine_floor PRIVATE -static -s)
