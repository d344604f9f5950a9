# Cross build for 32-bit ARM Linux (armhf) with Debian's cross compiler and the :armhf
# multiarch packages (tools/install-deps-armhf.sh installs them):
#
#   cmake -S . -B build-armhf --toolchain cmake/toolchains/armhf.cmake
#
# Libraries and headers come from the multiarch folders of this machine (/usr/lib/arm-linux-gnueabihf,
# /usr/include), which the cross compiler searches itself. Tests run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(ORVANE_ARMHF_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${ORVANE_ARMHF_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ORVANE_ARMHF_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ORVANE_ARMHF_TRIPLET})

# Debian's armhf baseline: ARMv7-A, Thumb-2, VFPv3-D16, hard-float ABI, no NEON. The
# compiler's defaults are exactly that; nothing here adds -mfpu=neon.

# Large-file interfaces (64-bit off_t and ino_t). Without them readdir() and stat() fail with
# EOVERFLOW wherever a file system hands out 64-bit directory offsets or inode numbers (ext4
# seen from qemu-user, XFS, NFS, btrfs): JUCE then finds no fonts, patch or tuning files.
# time_t stays 32-bit: the armhf system libraries (ALSA's timestamps) are built that way.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")

# pkg-config answers for armhf only.
find_program(PKG_CONFIG_EXECUTABLE NAMES ${ORVANE_ARMHF_TRIPLET}-pkg-config pkg-config)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${ORVANE_ARMHF_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# CTest (and gtest_discover_tests at build time) run the ARM binaries under qemu-user. No -L:
# the binaries find the armhf loader and libraries in their multiarch places on this machine.
# Without qemu, build with -DORVANE_BUILD_TESTS=OFF: test discovery runs the test binaries.
find_program(ORVANE_QEMU_ARM NAMES qemu-arm-static qemu-arm)
if(ORVANE_QEMU_ARM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVANE_QEMU_ARM})
endif()

# Debian's JUCE CMake package refuses a 32-bit target (its version file compares pointer sizes),
# though the modules are sources built for the target like the rest. Use a copy of its config
# folder with that check undone; juceaide stays the build machine's own program.
get_property(_orvane_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT _orvane_in_try_compile)
    include(${CMAKE_CURRENT_LIST_DIR}/../juce-armhf/juce-armhf.cmake)
    if(NOT ORVANE_QEMU_ARM)
        message(WARNING "qemu-arm-static not found (tools/install-deps-armhf.sh installs it): "
            "the ARM tests cannot run here; configure with -DORVANE_BUILD_TESTS=OFF to build without them")
    endif()
endif()
unset(_orvane_in_try_compile)
