# The standalone program started where no display can be opened: it must say so
# and exit with status 1 (not crash). Run by CTest with
#   -DPROGRAM=<standalone program> [-DEMULATOR=<emulator>] -DWORK_DIR=<scratch folder>
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(ENV{HOME} "${WORK_DIR}")
foreach(display "" ":187")
    if(display STREQUAL "")
        unset(ENV{DISPLAY})
    else()
        set(ENV{DISPLAY} "${display}") # a display no server answers for
    endif()
    unset(ENV{WAYLAND_DISPLAY})
    execute_process(COMMAND ${EMULATOR} "${PROGRAM}"
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
    if(NOT status STREQUAL "1")
        message(FATAL_ERROR "DISPLAY \"${display}\": exit status \"${status}\", expected 1\n${out}${err}")
    endif()
    if(NOT err MATCHES "no display: set DISPLAY or run under a desktop session")
        message(FATAL_ERROR "DISPLAY \"${display}\": the message is missing from the error output:\n${err}")
    endif()
endforeach()
