# What both cross builds share: Debian 12's multiarch development packages of
# the target beside the build machine's own (no sysroot), its compiler by its
# GNU triplet, pkg-config and CMake's searches kept to the target's libraries,
# Qt's host tools (moc, rcc) from the build machine's Qt, and the target's
# programs run under qemu-user-static where the build runs one. The including
# file sets CROSS_TRIPLET and CROSS_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${CROSS_TRIPLET})
# GCC's note that an ABI changed in GCC 10 for arm's pairs of doubles, which
# concerns libraries built with GCC 9 and before: none here.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

# Debian's multiarch library folder, which GNUInstallDirs leaves to native
# builds: the Port libraries in /usr/lib/TRIPLET/windmeter, as on amd64.
set(CMAKE_INSTALL_LIBDIR lib/${CROSS_TRIPLET} CACHE PATH "Object code libraries (lib/${CROSS_TRIPLET})")

# The target's .pc files alone, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Qt's tools run here: the build machine's, from its own Qt of the same version.
execute_process(COMMAND dpkg-architecture -qDEB_BUILD_MULTIARCH OUTPUT_VARIABLE build_multiarch
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${build_multiarch}/cmake)

find_program(CROSS_EMULATOR qemu-${CROSS_QEMU}-static)
if(CROSS_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_EMULATOR} -L /usr/${CROSS_TRIPLET})
endif()
