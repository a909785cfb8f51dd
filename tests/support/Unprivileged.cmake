# Permission checks mean nothing to root, and CI runs as root. A test added with this
# function runs the given gtest filter as the unprivileged user "nobody" when CTest runs
# as root (as anyone else it runs as that user). The tests themselves skip when they find
# themselves running as root, so the plain run of the binary skips them and this one runs them.
function(add_unprivileged_gtest name target filter)
    add_test(NAME ${name}
        COMMAND sh -c "if [ \"$(id -u)\" = 0 ]; then exec setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env \"$@\"; else exec \"$@\"; fi"
                unprivileged $<TARGET_FILE:${target}> --gtest_filter=${filter})
    # A skip, or a filter that matches no test, would hide the very case this test exists for.
    set_tests_properties(${name} PROPERTIES
        PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [1-9]"
        FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]|\\[  FAILED  \\]")
endfunction()
