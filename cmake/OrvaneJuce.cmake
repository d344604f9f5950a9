# JUCE's modules are compiled exactly once, into two static libraries:
#   orvane_juce_core  - juce_core only; all the engine needs (no display, no audio device)
#   orvane_juce       - every other module the processor, editor and test host use
# The module targets Debian's JUCE package provides carry their .cpp files as
# INTERFACE_SOURCES, which would otherwise be compiled again into every target
# that links them. We take those sources into our libraries and then clear them
# on the module targets, so linking a module only brings its headers, flags and
# system libraries.

set(ORVANE_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_MODAL_LOOPS_PERMITTED=1)

set(ORVANE_JUCE_GUI_MODULES
    juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors
    juce_audio_utils juce_opengl)

function(_orvane_take_module_sources module out_var)
    get_target_property(sources ${module} INTERFACE_SOURCES)
    if(NOT sources)
        set(sources "")
    endif()
    set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "")
    set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

# juce_core
_orvane_take_module_sources(juce_core ORVANE_JUCE_CORE_SOURCES)
add_library(orvane_juce_core STATIC ${ORVANE_JUCE_CORE_SOURCES})
target_link_libraries(orvane_juce_core PUBLIC juce::juce_core)
target_compile_definitions(orvane_juce_core PUBLIC ${ORVANE_JUCE_DEFINITIONS})
target_compile_options(orvane_juce_core PRIVATE -w)
set_target_properties(orvane_juce_core PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    VISIBILITY_INLINES_HIDDEN ON
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden)

# The rest of the modules (only when something needs them).
if(ORVANE_BUILD_PLUGIN)
    set(ORVANE_JUCE_GUI_SOURCES "")
    foreach(module IN LISTS ORVANE_JUCE_GUI_MODULES)
        _orvane_take_module_sources(${module} module_sources)
        list(APPEND ORVANE_JUCE_GUI_SOURCES ${module_sources})
    endforeach()
    add_library(orvane_juce STATIC ${ORVANE_JUCE_GUI_SOURCES})
    # Components, plug-in formats and hosting, devices, files: -O2 is as fast for them and a fifth
    # quicker to compile than the release build's -O3, which the modules that render, paint and
    # carry audio keep (juce_graphics, juce_audio_basics, juce_core).
    foreach(source IN LISTS ORVANE_JUCE_GUI_SOURCES)
        if(NOT source MATCHES "/juce_(graphics|audio_basics)/")
            set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS $<$<CONFIG:Release>:-O2>)
        endif()
    endforeach()
    # JUCE's GIF decoder reads its buffer at index -2 and -1 on its first refill (inside its own
    # object; the bytes are skipped, never used), and JUCE decodes a GIF, the hand cursor, at the
    # start of every drag out of a window on X11. Under UndefinedBehaviorSanitizer the graphics
    # module is therefore built without the array-bounds check (AddressSanitizer still guards its
    # memory), so that a drag out of the window can be tested there.
    if(ORVANE_FUZZ OR (ORVANE_SANITIZE AND NOT ORVANE_SANITIZE STREQUAL "thread"))
        foreach(source IN LISTS ORVANE_JUCE_GUI_SOURCES)
            if(source MATCHES "/juce_graphics/juce_graphics\\.cpp$")
                set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=bounds)
            endif()
        endforeach()
    endif()
    foreach(module IN LISTS ORVANE_JUCE_GUI_MODULES)
        target_link_libraries(orvane_juce PUBLIC juce::${module})
    endforeach()
    # JUCE adds the image libraries to its own targets only; they must follow our archive.
    target_link_libraries(orvane_juce PUBLIC orvane_juce_core juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_compile_options(orvane_juce PRIVATE -w)
    set_target_properties(orvane_juce PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        VISIBILITY_INLINES_HIDDEN ON
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden)
endif()
