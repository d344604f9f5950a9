# Precompiled headers. Much of the compile time of a source here goes to parsing the headers it
# shares with every other source of its target: juce_core's and GoogleTest's (some two seconds
# each). A target with many such sources precompiles them once. (JUCE's GUI modules are handled
# by unity builds instead, below.)
#
#   orvane_precompile(<target> [JUCE_CORE] [GTEST])
#     JUCE_CORE  juce_core (the engine's neighbours that need no display)
#     GTEST      GoogleTest, for test binaries and their support libraries
set(ORVANE_PCH_STD <algorithm> <array> <cmath> <cstdint> <cstring> <functional> <memory> <string> <vector>)

function(orvane_precompile target)
    cmake_parse_arguments(PCH "JUCE_CORE;GTEST" "" "" ${ARGN})
    set(headers ${ORVANE_PCH_STD})
    if(PCH_JUCE_CORE)
        list(APPEND headers <juce_core/juce_core.h>)
    endif()
    if(PCH_GTEST)
        list(APPEND headers <gtest/gtest.h>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Unity builds for the targets whose sources each include JUCE's GUI modules: their own code is
# small next to those headers, so compiling a handful of sources as one saves most of the parse.
# Such a target takes no precompiled header: loading JUCE's (some 340 MB) costs more than parsing
# the headers once per batch. The engine's test binaries and benchmark are batched too (with
# their small precompiled header): a batch instantiates GoogleTest's and the rigs' templates once
# instead of once per source, which more than halves their compile time. File-local names must
# therefore be unique within the target.
# -DORVANE_UNITY=OFF compiles every source alone (to find a missing include).
option(ORVANE_UNITY "Compile the JUCE-heavy targets', the tests' and the benchmark's sources in batches" ON)
set(ORVANE_UNITY_BATCH 8 CACHE STRING "Sources per batch in a unity build")

function(orvane_unity target)
    if(ORVANE_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVANE_UNITY_BATCH})
        # A batch includes the sources, so GCC takes their file-local types for a header's and warns
        # at every test fixture built on one.
        target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
endfunction()
