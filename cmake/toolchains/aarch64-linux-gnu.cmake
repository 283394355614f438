# Cross build for 64-bit Arm Linux with Debian's aarch64-linux-gnu toolchain.
# The arm64 libraries we link (libavcodec, libswresample, libavutil, ALSA,
# GoogleTest) come from Debian's multiarch packages, which live in the build
# machine's own tree under lib/aarch64-linux-gnu; the C library and the
# compiler's runtime sit in the toolchain's sysroot /usr/aarch64-linux-gnu.
# scripts/install-cross-deps installs all of it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VANTREL_CROSS_TRIPLE aarch64-linux-gnu)
set(VANTREL_CROSS_SYSROOT /usr/${VANTREL_CROSS_TRIPLE})

set(CMAKE_C_COMPILER ${VANTREL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VANTREL_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VANTREL_CROSS_TRIPLE})

# Search the toolchain's sysroot and the multiarch tree for libraries,
# headers and packages; build tools (moc, pkg-config, ffmpeg) are the build
# machine's own.
set(CMAKE_FIND_ROOT_PATH ${VANTREL_CROSS_SYSROOT} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must read the arm64 .pc files only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${VANTREL_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Test programs run under qemu's user-mode emulator (binfmt_misc need not be
# set up). They run on the multiarch arm64 C library (libc6:arm64, whose
# loader is /lib/ld-linux-aarch64.so.1), the one the arm64 libavcodec and
# ALSA packages were built for; hence -L /. Pointing -L at the toolchain's
# sysroot instead would pair that sysroot's loader with the multiarch libc.so.6
# (a different Debian build of glibc), and then pthread_create spins forever.
# ALSA_CONFIG_PATH replaces the build machine's ALSA configuration, whose
# hooks would load amd64 plugins into the arm64 process.
find_program(VANTREL_QEMU_AARCH64 qemu-aarch64 REQUIRED)
get_filename_component(_vantrel_source_dir "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${VANTREL_QEMU_AARCH64} -L /
    -E ALSA_CONFIG_PATH=${_vantrel_source_dir}/cmake/alsa-qemu.conf)
