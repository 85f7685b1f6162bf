# The part of the two mingw-w64 toolchain files that does not depend on the target; they set
# TOLVANEX_MINGW_TRIPLET before including it.
set(CMAKE_C_COMPILER /usr/bin/${TOLVANEX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/${TOLVANEX_MINGW_TRIPLET}-g++-posix)

# The binutils of the target, also used by the export check.
set(CMAKE_AR /usr/bin/${TOLVANEX_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${TOLVANEX_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")
set(CMAKE_NM /usr/bin/${TOLVANEX_MINGW_TRIPLET}-nm CACHE FILEPATH "")
set(CMAKE_OBJDUMP /usr/bin/${TOLVANEX_MINGW_TRIPLET}-objdump CACHE FILEPATH "")
# The module's debug information goes into a file of its own, and its version resource is
# compiled, with these two.
set(CMAKE_OBJCOPY /usr/bin/${TOLVANEX_MINGW_TRIPLET}-objcopy CACHE FILEPATH "")
set(TOLVANEX_WINDRES /usr/bin/${TOLVANEX_MINGW_TRIPLET}-windres CACHE FILEPATH "")

# Search headers and libraries in the target's tree only, programs on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TOLVANEX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine. Debian's `wine` starts the 32-bit loader for PE32 programs and
# the 64-bit one for PE32+, so one command serves both builds.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/wine)
