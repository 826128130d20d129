# Cross build for 64-bit ARM with Debian's cross compiler (g++-aarch64-linux-gnu):
#   cmake -S . -B build/aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake
# The target's libraries are Debian's arm64 packages (multiarch, under
# /usr/lib/aarch64-linux-gnu) or the cross compiler's own runtime (under
# /usr/aarch64-linux-gnu); programs built here run under qemu-user
# (scripts/test-aarch64.sh), which CTest uses as the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(vidprobe_cross_triplet aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${vidprobe_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${vidprobe_cross_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${vidprobe_cross_triplet})

# pkg-config reads the target's .pc files, never the host's: Debian keeps the
# arm64 ones under /usr/lib/aarch64-linux-gnu/pkgconfig (arch-independent ones
# under /usr/share/pkgconfig).
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${vidprobe_cross_triplet}/pkgconfig:/usr/share/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

# Test programs and gtest's discovery run under user-mode QEMU; the elf
# interpreter prefix and the page size come from QEMU_LD_PREFIX and
# QEMU_PAGESIZE in the environment (set by scripts/test-aarch64.sh).
find_program(VIDPROBE_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(VIDPROBE_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VIDPROBE_QEMU_AARCH64})
endif()
