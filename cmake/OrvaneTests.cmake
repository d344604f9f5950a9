# How a GoogleTest binary becomes CTest tests.
#
#   orvane_add_gtests(<target> LABELS <label> [ENVIRONMENT <VAR=value>...])
#
# By default every test of the binary is its own CTest test (found when the binary is built), so
# a run names each test and `ctest -R` picks single ones. Every such test starts the binary
# anew; under emulation or the sanitizers a start costs a third of a second and more, which over
# a thousand tests is most of a run. With ORVANE_TEST_SHARDS set to N, each binary is instead N
# CTest tests ("<target>/<i>of<N>") that split its tests between them with GoogleTest's own
# sharding: every test still runs, in N processes instead of one each.
set(ORVANE_TEST_SHARDS 0 CACHE STRING "Run each test binary as this many CTest shards (0: one CTest test per test)")

function(orvane_add_gtests target)
    cmake_parse_arguments(T "" "" "LABELS;ENVIRONMENT" ${ARGN})
    if(ORVANE_TEST_SHARDS GREATER 0)
        math(EXPR last "${ORVANE_TEST_SHARDS} - 1")
        set(environment GTEST_TOTAL_SHARDS=${ORVANE_TEST_SHARDS} ${T_ENVIRONMENT})
        foreach(index RANGE ${last})
            math(EXPR number "${index} + 1")
            set(name "${target}/${number}of${ORVANE_TEST_SHARDS}")
            add_test(NAME ${name} COMMAND ${target})
            set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}"
                ENVIRONMENT "${environment};GTEST_SHARD_INDEX=${index}")
        endforeach()
    else()
        set(properties LABELS "${T_LABELS}")
        if(T_ENVIRONMENT)
            list(APPEND properties ENVIRONMENT "${T_ENVIRONMENT}")
        endif()
        gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
    endif()
endfunction()

# A test binary's own sources are compiled with -O1: they are mostly calls and checks, and the
# higher levels take a quarter to nearly half again as long to compile them for little gain. The
# code under test (the engine, the processor, the editor) and the test support library keep the
# build's own level.
function(orvane_test_sources_optimisation target)
    if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
        target_compile_options(${target} PRIVATE -O1)
    endif()
endfunction()
