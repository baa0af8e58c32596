# Cross-compiles for 64-bit ARM Linux with Debian's cross toolchain; programs run under qemu-user.
#
# The C library and the C++ runtime are the toolchain's own. The third-party libraries come from
# ZARN_TARGET_ROOT, a folder into which their arm64 packages are unpacked (`./dev check arm` makes
# build/arm64-root so). Without that folder, configure with -DZARN_THIRD_PARTY=OFF.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(ZARN_TARGET_ROOT ${CMAKE_CURRENT_LIST_DIR}/../build/arm64-root
    CACHE PATH "Folder with the target's third-party libraries, laid out as a Debian system")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZARN_TARGET_ROOT)

set(CMAKE_FIND_ROOT_PATH ${ZARN_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The libraries are linked by name, as on the host, so the root's folders join the compiler's.
set(ZARN_TARGET_LIBRARY_DIRS)
foreach(dir usr/lib/aarch64-linux-gnu lib/aarch64-linux-gnu usr/lib/aarch64-linux-gnu/blas
            usr/lib/aarch64-linux-gnu/lapack)
  list(APPEND ZARN_TARGET_LIBRARY_DIRS ${ZARN_TARGET_ROOT}/${dir})
endforeach()
list(JOIN ZARN_TARGET_LIBRARY_DIRS ":" search_path)
set(CMAKE_C_FLAGS_INIT "-isystem ${ZARN_TARGET_ROOT}/usr/include")
set(CMAKE_CXX_FLAGS_INIT "-isystem ${ZARN_TARGET_ROOT}/usr/include")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT
      "-L${ZARN_TARGET_ROOT}/usr/lib/aarch64-linux-gnu -Wl,-rpath-link,${search_path}")
endforeach()

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-on-aarch64 ${ZARN_TARGET_ROOT})
