# Precompiled headers. Most of the compile time of a source here goes to parsing the headers it
# shares with every other source of its target: JUCE's module headers (ten seconds and more per
# source) and GoogleTest's (some two seconds). A target that includes them precompiles them once.
#
#   orvane_precompile(<target> [JUCE_CORE | JUCE] [GTEST])
#     JUCE_CORE  juce_core alone (the engine's neighbours that need no display)
#     JUCE       the modules the processor, the editor, the tools and their tests use
#     GTEST      GoogleTest, for test binaries and their support libraries
set(ORVANE_PCH_STD <algorithm> <array> <cmath> <cstdint> <cstring> <functional> <memory> <string> <vector>)

function(orvane_precompile target)
    cmake_parse_arguments(PCH "JUCE_CORE;JUCE;GTEST" "" "" ${ARGN})
    set(headers ${ORVANE_PCH_STD})
    if(PCH_JUCE_CORE)
        list(APPEND headers <juce_core/juce_core.h>)
    endif()
    if(PCH_JUCE)
        list(APPEND headers <juce_audio_utils/juce_audio_utils.h> <juce_gui_extra/juce_gui_extra.h>
            <juce_opengl/juce_opengl.h>)
    endif()
    if(PCH_GTEST)
        list(APPEND headers <gtest/gtest.h>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Unity builds for the targets whose sources each include JUCE's GUI modules: their own code is
# small next to those headers, so compiling a handful of sources as one saves most of the parse
# (with the precompiled header still doing the rest). File-local names must therefore be unique
# within such a target. -DORVANE_UNITY=OFF compiles every source alone (to find a missing include).
option(ORVANE_UNITY "Compile the JUCE-heavy targets' sources in batches" ON)
set(ORVANE_UNITY_BATCH 8 CACHE STRING "Sources per batch in a unity build")

function(orvane_unity target)
    if(ORVANE_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVANE_UNITY_BATCH})
    endif()
endfunction()
