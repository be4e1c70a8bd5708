# Cross build for arm64 (aarch64) on a Debian x86-64 machine: Debian's cross compiler over an arm64 root
# made by `scripts/install-deps.sh --arch arm64`. Test programs run through qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

if(DEFINED ENV{KAVERO_ARM64_SYSROOT})
    set(KAVERO_ARM64_SYSROOT $ENV{KAVERO_ARM64_SYSROOT})
else()
    get_filename_component(KAVERO_ARM64_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../../.cache/arm64-sysroot" ABSOLUTE)
endif()
if(NOT EXISTS "${KAVERO_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu")
    message(FATAL_ERROR "No arm64 root at ${KAVERO_ARM64_SYSROOT}: run scripts/install-deps.sh --arch arm64")
endif()
set(CMAKE_SYSROOT ${KAVERO_ARM64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${KAVERO_ARM64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(ENV{PKG_CONFIG_SYSROOT_DIR} ${KAVERO_ARM64_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR}
    "${KAVERO_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${KAVERO_ARM64_SYSROOT}/usr/share/pkgconfig")

# Programs of the build (test discovery, the man page) run through qemu-user with the root's libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L ${KAVERO_ARM64_SYSROOT})
set(KAVERO_EMULATOR_ENV QEMU_LD_PREFIX=${KAVERO_ARM64_SYSROOT})
set(KAVERO_DEB_ARCH arm64)
