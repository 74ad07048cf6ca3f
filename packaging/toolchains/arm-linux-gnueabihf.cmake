# windmeter and windlog for armhf: a Raspberry Pi 2 or later on a 32-bit
# Raspberry Pi OS, or another Debian 12 board with ARMv7 and hard float.
#   cmake -S . -B build-armhf --toolchain packaging/toolchains/arm-linux-gnueabihf.cmake
set(CROSS_TRIPLET arm-linux-gnueabihf)
set(CROSS_PROCESSOR arm)
set(CROSS_QEMU arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
