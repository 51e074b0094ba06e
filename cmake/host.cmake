# Host build: the portable modules over the host seam, with tests, tools,
# benchmarks and (with clang and -DSFX_FUZZ=ON) fuzz targets.
option(SFX_FUZZ "Build the libFuzzer targets (clang only)" OFF)
option(SFX_SANITIZE "Build everything with ASan and UBSan" OFF)

if(SFX_SANITIZE OR SFX_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
if(SFX_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)  # coverage for the library code too
endif()

add_library(sfxcore STATIC ${SFX_PORTABLE_SOURCES} src/platform_host.cpp)
target_include_directories(sfxcore PUBLIC src)
target_compile_options(sfxcore PRIVATE -Wall -Wextra)

# zlib: the reference decoder of the inflate fuzzer and tests, the builder's CRC.
find_package(ZLIB REQUIRED)
# libdeflate: the builder's compressor, and a reference for the inflate tests.
find_library(SFX_LIBDEFLATE NAMES deflate REQUIRED)
find_path(SFX_LIBDEFLATE_INCLUDE libdeflate.h REQUIRED)

if(SFX_FUZZ)
  # Fuzz targets, and the builder they reach (tools/, its library above all);
  # each fuzz/*_fuzz.cpp becomes one libFuzzer binary.
  add_subdirectory(tools)
  file(GLOB SFX_FUZZERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(src ${SFX_FUZZERS})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE sfxcore tarvexbuild ZLIB::ZLIB)
  endforeach()
  return()
endif()


if(BUILD_TESTING)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)

  # Helpers shared by the tests (fixture makers, scripted host sessions).
  file(GLOB SFX_TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  add_library(sfxtestsupport STATIC ${SFX_TEST_SUPPORT})
  target_include_directories(sfxtestsupport PUBLIC tests/support)
  target_link_libraries(sfxtestsupport PUBLIC sfxcore GTest::gtest)
  # The inflate tests compare against zlib and libdeflate.
  target_include_directories(sfxtestsupport PUBLIC ${SFX_LIBDEFLATE_INCLUDE})
  target_link_libraries(sfxtestsupport PUBLIC ZLIB::ZLIB ${SFX_LIBDEFLATE})

  # Every tests/*_test.cpp is one test program.
  file(GLOB SFX_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
  foreach(src ${SFX_TESTS})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE sfxtestsupport GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE SFX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" SFX_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
  endforeach()
endif()

add_subdirectory(tools)
if(BUILD_TESTING AND EXISTS ${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt)
  add_subdirectory(bench)
endif()
include(cmake/package.cmake)
