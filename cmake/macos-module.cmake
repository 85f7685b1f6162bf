# The macOS module dist/mac/qrn_Tolvanex.p, built without any Apple SDK: one universal Mach-O
# bundle of an x86_64 slice (macOS 10.13 and later) and an arm64 slice (macOS 11 and later,
# ad-hoc signed by the linker). Included by the root CMakeLists.txt in the preset mac-x86_64,
# whose compiler is clang; the module's sources are compiled for each Apple target, then
#   ld64.lld    links each slice as a bundle against cmake/macos/libSystem.tbd, a text stub of
#               /usr/lib/libSystem.B.dylib that lists only what the module imports, with
#               _mod_descrip (the Mach-O symbol __mod_descrip) its one export;
#   llvm-lipo   joins the two slices into the universal file.
#
# Headers: cmake/macos/include declares what the module uses of macOS's C library; the C++
# library's headers (std::sort and the like, all templates) are Debian's libc++, configured
# without threads (the module starts none) and with every template instantiated in the module
# itself, so that nothing is imported from libc++.dylib.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "the macOS module is compiled by clang (preset mac-x86_64)")
endif()
set(mac_dir ${PROJECT_SOURCE_DIR}/cmake/macos)
find_program(TOLVANEX_LD64 NAMES ld64.lld ld64.lld-14 REQUIRED)
find_program(TOLVANEX_LIPO NAMES llvm-lipo llvm-lipo-14 REQUIRED)
find_path(TOLVANEX_LIBCXX_INCLUDE __config PATHS /usr/lib/llvm-14/include/c++/v1 NO_DEFAULT_PATH
          REQUIRED)

# Each slice's compiler target and the macOS it needs at least (also used by tests/mac).
set(TOLVANEX_MAC_TARGET_x86_64 x86_64-apple-macos10.13)
set(TOLVANEX_MAC_MINIMUM_x86_64 10.13)
set(TOLVANEX_MAC_TARGET_arm64 arm64-apple-macos11)
set(TOLVANEX_MAC_MINIMUM_arm64 11.0)

set(mac_slices)
foreach(arch x86_64 arm64)
    set(target ${TOLVANEX_MAC_TARGET_${arch}})
    set(minimum ${TOLVANEX_MAC_MINIMUM_${arch}})

    set(objects qrn_Tolvanex_${arch}_objects)
    add_library(${objects} OBJECT ${PROJECT_SOURCE_DIR}/host/module.cpp ${TOLVANEX_ENGINE_SOURCES})
    target_include_directories(${objects} PRIVATE ${TOLVANEX_INCLUDE_DIR})
    target_include_directories(${objects} SYSTEM BEFORE PRIVATE ${mac_dir}/include
                                                               ${TOLVANEX_LIBCXX_INCLUDE})
    target_link_libraries(${objects} PRIVATE tolvanex_module_code)
    # -nostdlibinc: none of the build machine's own C or C++ headers. -g0: debug information
    # of Mach-O stays in the object files, and the linked file would only name their paths.
    target_compile_options(${objects} PRIVATE --target=${target} -nostdlibinc -g0)
    target_compile_definitions(${objects} PRIVATE _LIBCPP_HAS_NO_THREADS
                                                  _LIBCPP_DISABLE_EXTERN_TEMPLATE)
    set_target_properties(${objects} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)

    # Each slice under the universal file's name, which the arm64 signature takes as its identifier.
    set(slice ${CMAKE_BINARY_DIR}/mac/${arch}/qrn_Tolvanex.p)
    add_custom_command(
        OUTPUT ${slice}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/mac/${arch}
        # One thread: the linker hashes the file into its UUID in one chunk per thread, so
        # that the same sources give the same bytes on any machine.
        COMMAND ${TOLVANEX_LD64} --threads=1 -arch ${arch}
                -platform_version macos ${minimum} ${minimum}
                -bundle -dead_strip -exported_symbol __mod_descrip -o ${slice}
                $<TARGET_OBJECTS:${objects}> ${mac_dir}/libSystem.tbd
        DEPENDS ${objects} $<TARGET_OBJECTS:${objects}> ${mac_dir}/libSystem.tbd
        COMMAND_EXPAND_LISTS
        VERBATIM
        COMMENT "Linking the ${arch} slice of the macOS module")
    list(APPEND mac_slices ${slice})
endforeach()

add_custom_command(
    OUTPUT ${TOLVANEX_MODULE_FILE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOLVANEX_MODULE_DIR}
    COMMAND ${TOLVANEX_LIPO} -create -output ${TOLVANEX_MODULE_FILE} ${mac_slices}
    DEPENDS ${mac_slices}
    VERBATIM
    COMMENT "Joining the slices into ${TOLVANEX_MODULE_FILE}")
add_custom_target(qrn_Tolvanex ALL DEPENDS ${TOLVANEX_MODULE_FILE})
