# pelorin_module(NAME <target> TYPE STATIC|SHARED DIR <folder> [EXCLUDE <files...>] LIBS <libs...>)
# Builds every .cpp below DIR into one library; headers are included from the repository root.
# A DIR that does not exist yet declares nothing.
function(pelorin_module)
  cmake_parse_arguments(M "" "NAME;TYPE;DIR" "EXCLUDE;LIBS" ${ARGN})
  if(NOT EXISTS ${M_DIR})
    return()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${M_DIR}/*.cpp ${M_DIR}/*.h)
  foreach(ex IN LISTS M_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ex}$")
  endforeach()
  add_library(${M_NAME} ${M_TYPE} ${sources})
  target_include_directories(${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${M_NAME} ${M_LIBS})
  set_target_properties(${M_NAME} PROPERTIES LINKER_LANGUAGE CXX)
endfunction()

# pelorin_test(NAME <exe> DIR <folder> LIBS <libs...> [LOCKS <resource...>] [EXCLUDE <regex...>]
#              [ONLY <regex...>] [ENVIRONMENT <VAR=value...>] [OWN_DISPLAY] [TIMEOUT <seconds>]
#              [SHARDS <n>])
# One test executable per folder of tests/; LOCKS serialises executables that share
# the X pointer or the sound server's default devices; OWN_DISPLAY runs the executable on an X
# display and sound server of its own instead, beside the others; EXCLUDE leaves out subfolders
# that have an executable of their own, ONLY keeps just the matching files. Every executable
# appends its skipped cases to PELORIN_SKIP_RECORD (see tests/support/SkipReport.h) and exits
# with 77, shown as "Skipped", when every case that ran was skipped. SHARDS splits a long
# executable's cases into n CTest tests (<exe>_1 ... <exe>_n, GoogleTest's sharding), which
# CTest runs side by side.
function(pelorin_test)
  cmake_parse_arguments(T "OWN_DISPLAY" "NAME;DIR;TIMEOUT;SHARDS" "LIBS;LOCKS;EXCLUDE;ONLY;ENVIRONMENT" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${T_DIR}/*.cpp ${T_DIR}/*.h)
  foreach(ex IN LISTS T_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ex}")
  endforeach()
  if(T_ONLY)
    list(JOIN T_ONLY "|" only)
    list(FILTER sources INCLUDE REGEX "${only}")
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${T_NAME} ${sources})
  target_link_libraries(${T_NAME} ${T_LIBS} pelorin_test_support)
  set(command ${T_NAME} --gtest_color=no)
  if(T_OWN_DISPLAY)
    set(command bash ${PROJECT_SOURCE_DIR}/scripts/own-test-env.sh $<TARGET_FILE:${T_NAME}> --gtest_color=no)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  if(PELORIN_SANITIZE)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")  # sanitized code runs about three times slower
  endif()
  # The program's watchdog (tests/support/Watchdog.h) tells its progress shortly before this.
  set(env PELORIN_SKIP_RECORD=${PELORIN_SKIP_RECORD} PELORIN_TEST_TIMEOUT=${T_TIMEOUT} ${T_ENVIRONMENT})
  set(tests ${T_NAME})
  if(T_SHARDS)
    set(tests "")
    foreach(shard RANGE 1 ${T_SHARDS})
      math(EXPR index "${shard} - 1")
      add_test(NAME ${T_NAME}_${shard} COMMAND ${command})
      set_tests_properties(${T_NAME}_${shard} PROPERTIES
        ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${index}")
      list(APPEND tests ${T_NAME}_${shard})
    endforeach()
  else()
    add_test(NAME ${T_NAME} COMMAND ${command})
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}")
  endif()
  set_tests_properties(${tests} PROPERTIES TIMEOUT ${T_TIMEOUT} SKIP_RETURN_CODE 77 FIXTURES_REQUIRED skip_record)
  if(T_LOCKS)
    set_tests_properties(${tests} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
  endif()
endfunction()
