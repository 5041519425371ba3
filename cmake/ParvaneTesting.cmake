# parvane_test(<name> <target> [args...]): a test that runs <target>, under Wine in the
# 32-bit build (after the Wine prefix exists), natively otherwise. Every test has a time
# limit, so that a hang fails that test by name instead of holding the whole run; this one
# gets 300 s unless its TIMEOUT is set afterwards.
function(parvane_test name target)
    add_test(NAME ${name} COMMAND ${target} ${ARGN})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
    if(WIN32)
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix)
    endif()
endfunction()

if(WIN32)
    add_test(NAME wine_prefix_setup
             COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/wine-prefix-setup.sh
                     ${CMAKE_BINARY_DIR}/wine-run ${PARVANE_WINEPREFIX})
    set_tests_properties(wine_prefix_setup PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)
endif()

