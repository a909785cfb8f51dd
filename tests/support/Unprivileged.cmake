# Permission checks mean nothing to root, and CI runs as root. A test added with this
# function runs the given gtest filter as the unprivileged user "nobody" when CTest runs
# as root (as anyone else it runs as that user), from a copy of the binary that nobody can
# reach (see run-unprivileged). The tests themselves skip when they find themselves running
# as root; discover the rest of the binary with the negated filter, so that the root run
# neither runs nor lists them:
#   add_unprivileged_gtest(NAME TARGET FILTER [WITH target...])
#   gtest_discover_tests(TARGET TEST_FILTER "-FILTER")
# Windows has no such user: there the tests run with the others and skip, saying so.
function(add_unprivileged_gtest name target filter)
    if(WIN32)
        return()
    endif()
    cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "WITH")
    set(extras)
    foreach(extra IN LISTS arg_WITH)
        list(APPEND extras --with $<TARGET_FILE:${extra}>)
    endforeach()
    add_test(NAME ${name}
        COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/run-unprivileged
                $<TARGET_FILE:${target}> ${extras} -- --gtest_filter=${filter})
    # A skip, or a filter that matches no test, would hide the very case this test exists for.
    set_tests_properties(${name} PROPERTIES
        PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [1-9]"
        FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]|\\[  FAILED  \\]")
endfunction()
