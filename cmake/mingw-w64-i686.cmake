# Cross build of the 32-bit Windows module (PE32, i686) with Debian's mingw-w64 compilers.
# The -posix flavour is used because the -win32 one has no std::mutex, which GoogleTest needs.
# The x87 arithmetic flags of this build are set with the other compile flags in the root
# CMakeLists.txt.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TOLVANEX_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
