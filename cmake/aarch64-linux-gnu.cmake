# Cross-building the model for 64-bit Arm with Debian's cross compiler and arm64 packages
# (dpkg --add-architecture arm64); its programs run under QEMU's user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Qt's tools (moc, rcc) are this machine's own.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# The processor QEMU emulates: ORLENDA_QEMU_CPU (max: SVE and SVE2; cortex-a72: NEON alone).
if(NOT DEFINED ORLENDA_QEMU_CPU)
  set(ORLENDA_QEMU_CPU max)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -cpu ${ORLENDA_QEMU_CPU})
