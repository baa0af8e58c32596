# zarn_layer(<target> <folder> [USES <target>...])
#
# Makes the static library of one folder of src/, from every source file in and below it. Headers
# are included by their path below src/, but a layer sees only its own folder and those of the
# layers it uses: an include against the layering does not compile.
#
# On x86-64 each *.simd.cpp is compiled a second time, for AVX2 (see src/base/simd.h).
function(zarn_layer target folder)
  cmake_parse_arguments(arg "" "" "USES" ${ARGN})
  set(path ${PROJECT_SOURCE_DIR}/src/${folder})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${path}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_link_libraries(${target} PUBLIC ${arg_USES})

  set(view ${PROJECT_BINARY_DIR}/layers/${target})
  get_filename_component(parent ${view}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${path} ${view}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${view})

  list(FILTER sources INCLUDE REGEX "\\.simd\\.cpp$")
  if(sources AND CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    add_library(${target}_avx2 OBJECT ${sources})
    target_compile_definitions(${target}_avx2 PRIVATE ZARN_SIMD_AVX2)
    target_include_directories(${target}_avx2 PRIVATE ${view})
    target_link_libraries(${target}_avx2 PRIVATE ${arg_USES})
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_avx2>)
  endif()
endfunction()

# zarn_tests(<name> <folder> USES <target>... [NOT_EMULATED <filter>])
#
# Makes one test program from the source files of a folder of tests/. The tests that match the
# GoogleTest filter of NOT_EMULATED get the label not_emulated, which the ARM run leaves out.
function(zarn_tests name folder)
  cmake_parse_arguments(arg "" "NOT_EMULATED" "USES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  add_executable(${name}_test ${sources})
  target_link_libraries(${name}_test PRIVATE ${arg_USES} test_support GTest::gmock_main)
  set_target_properties(${name}_test PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  set(discovery ${name}_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES)
  if(arg_NOT_EMULATED)
    gtest_discover_tests(${discovery} TEST_FILTER "-${arg_NOT_EMULATED}")
    gtest_discover_tests(${discovery} TEST_FILTER "${arg_NOT_EMULATED}" PROPERTIES LABELS not_emulated)
  else()
    gtest_discover_tests(${discovery})
  endif()
endfunction()

# zarn_embed(<target> <file>...)
#
# Compiles data files into a layer, for ZARN_EMBEDDED (src/algo/base/embedded.h). Each is taken from
# ZARN_MODEL_DIR if it is there, and from the generator in models/ otherwise.
function(zarn_embed target)
  foreach(file IN LISTS ARGN)
    get_filename_component(name ${file} NAME_WE)
    if(ZARN_MODEL_DIR AND EXISTS ${ZARN_MODEL_DIR}/${file})
      set(path ${ZARN_MODEL_DIR}/${file})
    elseif(ZARN_THIRD_PARTY)
      set(path ${ZARN_EMBEDDED_DIR}/${file})
      set(prerequisite ${ZARN_MODELS_STAMP})
      add_dependencies(${target} zarn_models)
    else()
      message(FATAL_ERROR "This build cannot generate ${file}: put it into ZARN_MODEL_DIR")
    endif()
    if(NOT prerequisite)
      set(prerequisite ${path})
    endif()
    set(source ${PROJECT_BINARY_DIR}/embedded_sources/${name}.cpp)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/embedded.cpp.in ${source} @ONLY)
    set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS ${prerequisite})
    target_sources(${target} PRIVATE ${source})
    unset(prerequisite)
  endforeach()
endfunction()
