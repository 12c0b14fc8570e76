# Host-side build settings: unit tests run the image's logic natively, with sanitizers.
set(KORVA_HOST_WARNINGS -Wall -Wextra)
set(KORVA_SANITIZER_FLAGS)
if(KORVA_SANITIZE)
  set(KORVA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
endif()

# Settings for host code that is compiled from the image's own sources.
function(korva_host_target target)
  target_compile_options(${target} PRIVATE ${KORVA_HOST_WARNINGS} ${KORVA_SANITIZER_FLAGS})
  target_link_options(${target} PRIVATE ${KORVA_SANITIZER_FLAGS})
  target_compile_definitions(${target} PRIVATE KORVA_HOST=1)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR})
endfunction()

# A GoogleTest executable registered with CTest under the label "host".
function(korva_host_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  korva_host_target(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(${name} PROPERTIES LABELS host DISCOVERY_TIMEOUT 60)
endfunction()
