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

# Faults of JUCE 7.0.5 that this program meets are mended in copies of the source files they are
# in, made at configure time from the installed modules (nothing of JUCE is kept in this tree).
# orvane_mend_juce_source(<module source> <included file> <faulty line> <mended line> <out var>):
# <module source> is one of a module's own .cpp files (as a module target lists it) and
# <included file> the file it includes, relative to it, that holds the one <faulty line>; <out var>
# receives the copy of <module source> to compile in its place, in the calling directory. The
# configure run stops when the line is not there exactly once: a JUCE that differs must be
# looked at again.
function(orvane_mend_juce_source module_source included faulty mended out_var)
    get_filename_component(module_dir "${module_source}" DIRECTORY)
    get_filename_component(module_name "${module_dir}" NAME)
    get_filename_component(source_name "${module_source}" NAME)
    set(original "${module_dir}/${included}")
    get_filename_component(original_dir "${original}" DIRECTORY)
    set(copy_dir "${CMAKE_BINARY_DIR}/juce-mended/${module_name}")
    file(READ "${original}" text)
    string(FIND "${text}" "${faulty}" first)
    string(FIND "${text}" "${faulty}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "${original} (JUCE ${JUCE_VERSION}) does not hold the line this build mends: "
            "\"${faulty}\". Check whether the fault is still there and update cmake/OrvaneJuce.cmake.")
    endif()
    string(REPLACE "${faulty}" "${mended}" text "${text}")
    # Written only when they change, so a new configure run compiles nothing again.
    file(WRITE "${copy_dir}/${included}.new" "${text}")
    configure_file("${copy_dir}/${included}.new" "${copy_dir}/${included}" COPYONLY)
    configure_file("${module_source}" "${copy_dir}/${source_name}" COPYONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}")
    # A quoted include looks beside the including file first (so the copies find each other) and
    # then along the include path, where the installed module supplies everything else.
    set_source_files_properties("${copy_dir}/${source_name}" PROPERTIES
        INCLUDE_DIRECTORIES "${module_dir};${original_dir}")
    set(${out_var} "${copy_dir}/${source_name}" PARENT_SCOPE)
endfunction()

# An X11 window embedded in another program's window (the plug-in's editor in a host) gets
# XEMBED_EMBEDDED_NOTIFY from the host, and JUCE then sets the window's component to its peer's
# bounds as they are: in the peer's pixels, which are the component's size times the desktop-wide
# scale. With a user-interface scale other than 100% the editor then grows by that scale (1250 x
# 720 at 150% becomes 1875 x 1080, drawn at 150%) and overflows the host's window, unless the host
# happens to resize it once more. Mended: the peer's bounds are taken as after every other change
# of the window's geometry (handleMovedOrResized, as for a ConfigureNotify); at 100% both agree.
function(_orvane_mend_juce_gui_basics sources_var)
    set(all ${${sources_var}})
    set(module_source ${all})
    list(FILTER module_source INCLUDE REGEX "/juce_gui_basics/juce_gui_basics\\.cpp$")
    orvane_mend_juce_source("${module_source}" native/x11/juce_linux_XWindowSystem.cpp
        "peer->getComponent().setBounds (peer->getBounds());" "peer->handleMovedOrResized();" mended)
    list(TRANSFORM all REPLACE "^.*/juce_gui_basics/juce_gui_basics\\.cpp$" "${mended}")
    set(${sources_var} ${all} PARENT_SCOPE)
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
    _orvane_mend_juce_gui_basics(ORVANE_JUCE_GUI_SOURCES)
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
