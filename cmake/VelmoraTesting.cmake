# Test registration helpers.
#
#   velmora_add_gtest(<name>
#       SOURCES <files...>
#       LIBRARIES <targets...>
#       LABELS <unit|ui|render|interop|e2e|server ...>
#       [DISPLAY]            # needs an X display: runs under Xvfb with Mesa llvmpipe
#       [QT_APP core|gui]    # main() creates a QCoreApplication / QGuiApplication first
#       [TIMEOUT <seconds>])
#
# Each suite is one executable and one CTest entry; GoogleTest prints the
# individual cases. Suites that need a window run through
# tests/support/run-with-display, which starts Xvfb unless a display is
# already there and selects Mesa's software renderer.

find_package(GTest REQUIRED)

set(VELMORA_DISPLAY_RUNNER "${PROJECT_SOURCE_DIR}/tests/support/run-with-display"
    CACHE INTERNAL "Wrapper that gives a test an X display")

function(velmora_add_gtest name)
    cmake_parse_arguments(ARG "DISPLAY" "TIMEOUT;QT_APP" "SOURCES;LIBRARIES;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_QT_APP)
        set(entry velmora_gtest_${ARG_QT_APP}_main)
    else()
        set(entry GTest::gtest_main)
    endif()
    target_link_libraries(${name} PRIVATE GTest::gtest ${entry} velmora_warnings ${ARG_LIBRARIES})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support")
    if(ARG_DISPLAY)
        add_test(NAME ${name} COMMAND ${VELMORA_DISPLAY_RUNNER} $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        LABELS "${ARG_LABELS}"
        TIMEOUT ${ARG_TIMEOUT}
        # Keep tests away from the developer's own settings and keychain.
        ENVIRONMENT "QT_QPA_PLATFORMTHEME=;XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/${name}.config;VELMORA_TEST_OUTPUT_DIR=${CMAKE_CURRENT_BINARY_DIR}/${name}.out")
endfunction()
