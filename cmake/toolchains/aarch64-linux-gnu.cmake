# Cross build for 64-bit Arm Linux with Debian's aarch64-linux-gnu toolchain.
# The C library and the compiler's runtime sit in the toolchain's sysroot
# /usr/aarch64-linux-gnu (scripts/install-cross-deps installs it); the arm64
# libraries we link come from the arm64 sysroot below.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VANTREL_CROSS_TRIPLE aarch64-linux-gnu)
set(VANTREL_CROSS_SYSROOT /usr/${VANTREL_CROSS_TRIPLE})

set(CMAKE_C_COMPILER ${VANTREL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VANTREL_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VANTREL_CROSS_TRIPLE})

get_filename_component(_vantrel_source_dir "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)

# The arm64 sysroot of scripts/make-arm64-sysroot: Debian's arm64 packages of
# everything the product links (Qt, GStreamer, GLib, libavcodec, ALSA,
# GoogleTest) with their dependencies, unpacked beside the machine's own
# packages.
if(NOT VANTREL_ARM64_SYSROOT)
  if(DEFINED ENV{VANTREL_ARM64_SYSROOT})
    set(VANTREL_ARM64_SYSROOT $ENV{VANTREL_ARM64_SYSROOT})
  else()
    set(VANTREL_ARM64_SYSROOT ${_vantrel_source_dir}/build/arm64-sysroot)
  endif()
endif()
get_filename_component(VANTREL_ARM64_SYSROOT "${VANTREL_ARM64_SYSROOT}" ABSOLUTE)
set(VANTREL_ARM64_SYSROOT "${VANTREL_ARM64_SYSROOT}" CACHE PATH "arm64 sysroot of scripts/make-arm64-sysroot")
# CMake's compiler checks (try_compile) read this file again in a project of
# their own; they get the sysroot named here instead of the default.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTREL_ARM64_SYSROOT)
list(REMOVE_DUPLICATES CMAKE_TRY_COMPILE_PLATFORM_VARIABLES)
if(NOT EXISTS ${VANTREL_ARM64_SYSROOT}/usr/lib/${VANTREL_CROSS_TRIPLE}/pkgconfig)
  message(FATAL_ERROR "No arm64 sysroot at '${VANTREL_ARM64_SYSROOT}': make it with scripts/make-arm64-sysroot "
                      "(or name another with -DVANTREL_ARM64_SYSROOT=)")
endif()

# The compiler searches the toolchain's own C and C++ headers and libraries
# first, then the sysroot's in place of the build machine's /usr. CMake's
# find commands search both; build tools (moc, pkg-config, ffmpeg) are the
# build machine's own.
set(CMAKE_SYSROOT ${VANTREL_ARM64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${VANTREL_CROSS_SYSROOT} ${VANTREL_ARM64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the sysroot's .pc files only, never the build machine's,
# and puts their paths inside the sysroot.
set(ENV{PKG_CONFIG_LIBDIR}
    "${VANTREL_ARM64_SYSROOT}/usr/lib/${VANTREL_CROSS_TRIPLE}/pkgconfig:${VANTREL_ARM64_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${VANTREL_ARM64_SYSROOT})

# The libraries' own dependencies are resolved inside the sysroot too.
set(_vantrel_rpath_link "-Wl,-rpath-link,${VANTREL_ARM64_SYSROOT}/usr/lib/${VANTREL_CROSS_TRIPLE}")
string(APPEND _vantrel_rpath_link " -Wl,-rpath-link,${VANTREL_ARM64_SYSROOT}/lib/${VANTREL_CROSS_TRIPLE}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_vantrel_rpath_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_vantrel_rpath_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_vantrel_rpath_link}")

# Test programs run under qemu's user-mode emulator (binfmt_misc need not be
# set up), with the sysroot as the emulated root: its C library (libc6:arm64,
# whose loader is /lib/ld-linux-aarch64.so.1) is the one the arm64 libraries
# were built for. Pointing -L at the toolchain's sysroot
# instead would pair that sysroot's loader with the arm64 package's libc.so.6
# (a different Debian build of glibc), and then pthread_create spins forever.
# ALSA_CONFIG_PATH replaces the build machine's ALSA configuration, whose
# hooks would load amd64 plugins into the arm64 process.
find_program(VANTREL_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${VANTREL_QEMU_AARCH64} -L ${VANTREL_ARM64_SYSROOT}
    -E ALSA_CONFIG_PATH=${_vantrel_source_dir}/cmake/alsa-qemu.conf)
