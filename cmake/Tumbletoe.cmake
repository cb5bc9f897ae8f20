# Shared build helpers. Each module folder has its own CMakeLists.txt; the folders
# below platform/, framework/, app/, tools/, tests/ and bench/ are picked up as they appear.

add_library(tumbletoe_warnings INTERFACE)
target_compile_options(tumbletoe_warnings INTERFACE -Wall -Wextra)

# Adds every direct sub-folder of DIR that holds a CMakeLists.txt, in name order.
function(tumbletoe_add_subdirectories dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
    return()
  endif()
  file(GLOB children CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child})
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
        add_subdirectory(${dir}/${child})
      else()
        tumbletoe_add_subdirectories(${dir}/${child})
      endif()
    endif()
  endforeach()
endfunction()

# tumbletoe_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library; includes are written from the repository root ("platform/core/Clock.h").
function(tumbletoe_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} tumbletoe_warnings)
endfunction()

# tumbletoe_test(NAME SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT seconds] [ENVIRONMENT ...])
# One GoogleTest executable registered with ctest. Labels name what the test needs from the
# headless environment (display, dbus, audio, keyring, gl); scripts/headless provides all of them.
function(tumbletoe_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(test_${name} ${ARG_SOURCES})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main tumbletoe_warnings)
  add_dependencies(test_${name} resources)
  add_test(NAME ${name} COMMAND test_${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(ARG_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
endfunction()

# tumbletoe_benchmark(NAME SOURCES ... [DEPS ...]): built, never run by CI.
function(tumbletoe_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main tumbletoe_warnings)
  add_dependencies(bench_${name} resources)
endfunction()

# tumbletoe_resources(TARGET): makes the aggregate resources target build TARGET.
function(tumbletoe_resources target)
  add_dependencies(resources ${target})
endfunction()

# tumbletoe_glob_library(NAME [DEPS ...] [PRIVATE_DEPS ...]): a library of every .cpp file in the
# current folder, for folders that several people add files to.
function(tumbletoe_glob_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  tumbletoe_library(${name} SOURCES ${sources} DEPS ${ARG_DEPS} PRIVATE_DEPS ${ARG_PRIVATE_DEPS})
endfunction()

# tumbletoe_glob_tests(PREFIX [DEPS ...]): one test executable for every *Tests.cpp file in the
# current folder, named PREFIX_<file name without "Tests.cpp">.
function(tumbletoe_glob_tests prefix)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Tests.cpp)
  foreach(test IN LISTS tests)
    get_filename_component(base ${test} NAME)
    string(REGEX REPLACE "Tests\\.cpp$" "" base ${base})
    tumbletoe_test(${prefix}_${base} SOURCES ${test} DEPS ${ARG_DEPS})
  endforeach()
endfunction()
