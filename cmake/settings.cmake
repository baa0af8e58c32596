# Compiler and linker settings of the whole project.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 99)
set(CMAKE_C_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

add_compile_options(
  -Wall -Wextra -Wshadow -Wcast-qual -Wno-missing-field-initializers -Werror
  # Results are the same bytes on every processor: a fused step is written as std::fma.
  -ffp-contract=off
  # Nobody reads errno or the floating-point flags, and keeping them stops vectorisation.
  -fno-math-errno -fno-trapping-math
  # Messages name source files by their path in the project.
  -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # A "unique" symbol would keep dlclose from unloading the library.
  add_compile_options(-fno-gnu-unique -Wno-psabi)
endif()

set(CMAKE_C_FLAGS_SANITIZE "-O1 -g1")
set(CMAKE_CXX_FLAGS_SANITIZE "-O1 -g1 -D_GLIBCXX_ASSERTIONS")
if(ZARN_SANITIZE)
  add_compile_options(-fsanitize=${ZARN_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${ZARN_SANITIZE})
  # Instrumented loops cannot be vectorised, also where they ask for it.
  add_compile_options($<$<CXX_COMPILER_ID:Clang>:-Wno-pass-failed>)
endif()

if(ZARN_FUZZ)
  # Tracing every comparison of the pixel loops would cost far more than it finds.
  add_compile_options(-fsanitize=fuzzer-no-link -fno-sanitize-coverage=trace-cmp)
endif()

# The build tree looks like the installed one. A RUNPATH, unlike an RPATH, yields to
# LD_LIBRARY_PATH, so a device's own platform libraries can take the place of ours.
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(ZARN_SHARE_DIR ${PROJECT_BINARY_DIR}/share/zarn)
set(ZARN_EMBEDDED_DIR ${PROJECT_BINARY_DIR}/embedded)
set(ZARN_MODELS_STAMP ${PROJECT_BINARY_DIR}/models/generated.stamp)
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
set(CMAKE_INSTALL_RPATH "$ORIGIN;$ORIGIN/../lib")
add_link_options(LINKER:--as-needed)
if(ZARN_SANITIZE)
  # A sanitizer calls dlopen from its own library, where the caller's RUNPATH does not count. The
  # program's RPATH does, for every library of the process.
  add_link_options(LINKER:--disable-new-dtags)
else()
  add_link_options(LINKER:--enable-new-dtags)
endif()
