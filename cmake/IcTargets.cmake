# Helpers shared by every target of the project.

# ic_library(NAME DIR): a static library of all sources in DIR (its own
# subfolders are added by the caller where a platform decides).
function(ic_warnings target)
  target_compile_options(${target} PRIVATE ${IC_WARNINGS})
endfunction()

# ic_add_test(NAME SOURCES... LIBS ...): one test executable, one CTest test.
# Under the cross build CTest runs it through CMAKE_CROSSCOMPILING_EMULATOR
# (Wine). Extra properties (ENVIRONMENT, TIMEOUT) go through LABELS/PROPS.
function(ic_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  ic_warnings(${name})
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "IC_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;${T_ENV}")
endfunction()
