# How every test is declared: what it needs gives its locks, labels, environment and time
# limit, so that tests that share something never run side by side and `ctest -L NEED` runs
# those that need it. Tests are registered under tests/ only.
#
#   parvane_test(<name> COMMAND <program> [args...] [NEEDS <need>...] [TIMEOUT <s>]
#                [LABELS <label>...] [SETUP <fixture>] [CLEANUP <fixture>] [AFTER <fixture>])
#
# needs:
#   display    the one display and its keyboard focus (a lock), in the Japanese locale in which
#              the host runs, whose ANSI code page is 932
#   wine_temp  Wine's temporary folder (a lock): a test that spools a piped input into it, or
#              that looks there for spools left behind
#   disk       a disk filled on purpose: runs alone
#   melt       the MLT module in the real melt
#   ffmpeg     clips made or read by ffmpeg
# Every test is labelled with its needs and with the folder that registers it (native, win32,
# e2e, fuzz). Under Wine every test runs after the prefix exists (the fixture wine_prefix).
# The time limit is 300 s unless TIMEOUT says otherwise; a hang fails that test by name.
set(PARVANE_TEST_NEEDS display wine_temp disk melt ffmpeg)

function(parvane_test name)
    cmake_parse_arguments(PARSE_ARGV 1 T "" "TIMEOUT;SETUP;CLEANUP;AFTER" "COMMAND;NEEDS;LABELS")
    if(NOT T_COMMAND OR T_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "parvane_test(${name}): COMMAND ... [NEEDS ...] [TIMEOUT s]")
    endif()
    foreach(need IN LISTS T_NEEDS)
        if(NOT need IN_LIST PARVANE_TEST_NEEDS)
            message(FATAL_ERROR "parvane_test(${name}): no such need '${need}' (${PARVANE_TEST_NEEDS})")
        endif()
    endforeach()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    get_filename_component(group ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    add_test(NAME ${name} COMMAND ${T_COMMAND})
    set(locks "")
    set(env "")
    if("display" IN_LIST T_NEEDS)
        list(APPEND locks display)
        list(APPEND env "LC_ALL=ja_JP.UTF-8")
    endif()
    if("wine_temp" IN_LIST T_NEEDS)
        list(APPEND locks wine_temp)
    endif()
    set(labels ${group} ${T_NEEDS} ${T_LABELS})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels}"
                                            SKIP_RETURN_CODE 77)
    if(locks)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${locks}")
    endif()
    if(env)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
    endif()
    if("disk" IN_LIST T_NEEDS)
        set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
    set(required ${T_AFTER})
    if(WIN32 AND NOT T_SETUP STREQUAL "wine_prefix" AND NOT T_CLEANUP STREQUAL "wine_prefix")
        list(APPEND required wine_prefix)
    endif()
    if(required)
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${required}")
    endif()
    if(T_SETUP)
        set_tests_properties(${name} PROPERTIES FIXTURES_SETUP ${T_SETUP})
    endif()
    if(T_CLEANUP)
        set_tests_properties(${name} PROPERTIES FIXTURES_CLEANUP ${T_CLEANUP})
    endif()
endfunction()

# parvane_case(<name> SCRIPT <script.py> [ARGS ...] [NEEDS ...] [TIMEOUT s]): one case of a
# script of cases in tests/e2e, run on parvane-host and the plug-in of this build in a folder
# of its own under the build tree. Cases answer 0, 1 after the line of a failure, or 77 for
# what this machine cannot have.
function(parvane_case name)
    cmake_parse_arguments(PARSE_ARGV 1 C "" "SCRIPT;TIMEOUT" "ARGS;NEEDS;LABELS")
    if(NOT C_TIMEOUT)
        set(C_TIMEOUT 600)
    endif()
    parvane_test(${name}
        COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/e2e/${C_SCRIPT}
                --wine-run ${CMAKE_BINARY_DIR}/wine-run
                --exe $<TARGET_FILE:parvane_host_cli> --dll $<TARGET_FILE:parvane>
                --work ${CMAKE_BINARY_DIR}/tests/e2e/work ${C_ARGS}
        NEEDS ${C_NEEDS} TIMEOUT ${C_TIMEOUT} LABELS ${C_LABELS})
endfunction()
