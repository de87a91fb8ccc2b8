# libFuzzer targets and the tests that replay their seed corpora.
#
#   velmora_add_fuzzer(<name>
#       SOURCES <entry and the code under test...>   # compiled with the fuzzer's instrumentation
#       [INCLUDES <dirs...>]
#       [LIBRARIES <targets...>])                     # linked as they are
#
# Builds <name> when VELMORA_BUILD_FUZZERS is on (clang; see the `fuzz` preset) and adds it to
# `velmora_fuzzers`, which builds them all. Run one over its corpus folder, for example
#   build/fuzz/server/velmora_http_request_fuzzer server/src/fuzz_corpus
#
#   velmora_add_fuzz_replay(<test name>
#       ENTRY <fuzz entry source>
#       CORPUS <folder>
#       LIBRARIES <targets...>)
#
# Adds a unit test that feeds every file of the corpus through the same entry function in the
# ordinary build (no libFuzzer), so each seed and each fixed crash is checked on every run.

if(VELMORA_BUILD_FUZZERS AND NOT TARGET velmora_fuzzers)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VELMORA_BUILD_FUZZERS needs clang (use the fuzz preset)")
    endif()
    add_custom_target(velmora_fuzzers)
endif()

function(velmora_add_fuzzer name)
    if(NOT VELMORA_BUILD_FUZZERS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} velmora_warnings)
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    add_dependencies(velmora_fuzzers ${name})
endfunction()

function(velmora_add_fuzz_replay name)
    cmake_parse_arguments(ARG "" "ENTRY;CORPUS" "LIBRARIES" ${ARGN})
    add_executable(${name} "${PROJECT_SOURCE_DIR}/tests/support/fuzz_corpus_replay.cpp" ${ARG_ENTRY})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} Qt6::Core velmora_warnings)
    target_compile_definitions(${name} PRIVATE "VELMORA_FUZZ_CORPUS=\"${ARG_CORPUS}\"")
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS unit)
endfunction()
