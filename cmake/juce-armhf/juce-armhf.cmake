# Makes a copy of Debian's JUCE CMake config folder, for a 32-bit target, in the build folder
# and points JUCE_DIR at it. The copy differs only in its version file: Debian's refuses any
# pointer size but the build machine's, and the copy takes that refusal back. Everything the
# config loads (module support, utilities, juceaide) is still read from the original place.
set(ORVANE_JUCE_SYSTEM_DIR "/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5"
    CACHE PATH "Debian's JUCE CMake config folder (of the build machine)")
set(_orvane_juce_copy "${CMAKE_BINARY_DIR}/juce-armhf/JUCE-7.0.5")

if(NOT EXISTS "${ORVANE_JUCE_SYSTEM_DIR}/JUCEConfig.cmake"
   OR NOT EXISTS "${ORVANE_JUCE_SYSTEM_DIR}/JUCEConfigVersion.cmake")
    message(FATAL_ERROR "JUCE's CMake config is not in ${ORVANE_JUCE_SYSTEM_DIR}: "
        "install juce-modules-source (tools/install-deps-armhf.sh) or set ORVANE_JUCE_SYSTEM_DIR")
endif()

file(GLOB _orvane_juce_files "${ORVANE_JUCE_SYSTEM_DIR}/*.cmake")
file(MAKE_DIRECTORY "${_orvane_juce_copy}")
foreach(_f IN LISTS _orvane_juce_files)
    get_filename_component(_name "${_f}" NAME)
    if(NOT _name STREQUAL "JUCEConfigVersion.cmake")
        configure_file("${_f}" "${_orvane_juce_copy}/${_name}" COPYONLY)
    endif()
endforeach()

file(READ "${ORVANE_JUCE_SYSTEM_DIR}/JUCEConfigVersion.cmake" _orvane_version_file)
if(NOT _orvane_version_file MATCHES "PACKAGE_VERSION \"([0-9.]+)\"")
    message(FATAL_ERROR "Unexpected ${ORVANE_JUCE_SYSTEM_DIR}/JUCEConfigVersion.cmake: no PACKAGE_VERSION")
endif()
set(_orvane_juce_version "${CMAKE_MATCH_1}")
string(APPEND _orvane_version_file "
# Cross build: the modules are compiled for the target, so any pointer size is fine.
set(PACKAGE_VERSION \"${_orvane_juce_version}\")
set(PACKAGE_VERSION_UNSUITABLE FALSE)
")
file(CONFIGURE OUTPUT "${_orvane_juce_copy}/JUCEConfigVersion.cmake" CONTENT "${_orvane_version_file}" @ONLY)

set(JUCE_DIR "${_orvane_juce_copy}" CACHE PATH "JUCE's CMake config (patched copy for the cross build)" FORCE)
unset(_orvane_juce_copy)
unset(_orvane_juce_files)
unset(_orvane_version_file)
unset(_orvane_juce_version)
