# The module layers: one static library per folder of src/, linking only the modules it names.
#
#   cg_module(<name> [DEPS <module>...] [LIBS <target>...] [TEST_DEPS <module>...])
#
# declares src/<name>/ as the library cg_<name>. DEPS are modules declared earlier (declaring
# them in order keeps the layers acyclic); a DEPS entry whose folder does not exist yet is left
# out. LIBS are outside libraries. When tests are built (cg_tests), tests/<name>/*.cpp become
# the test program cindral_tests_<name>, which links cg_<name>, the TEST_DEPS modules and
# tests/support.
# Every declaration is also written to the layer table that the layer test checks the #include
# lines of src/, tests/ and bench/ against.

set(CG_DECLARED_MODULES "" CACHE INTERNAL "")
set(CG_BUILT_MODULES "" CACHE INTERNAL "")
set(CG_SANITIZER_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/tests/support/sanitizer_suppressions.cpp)
set(CG_LAYER_TABLE ${CMAKE_BINARY_DIR}/cg_layers.cmake)
file(WRITE ${CG_LAYER_TABLE} "# Generated: the modules each folder may include.\n")

# Modules `deps` name, plus everything they reach, into `out`.
function(_cg_closure out)
  set(result)
  foreach(dep IN LISTS ARGN)
    list(APPEND result ${dep} ${CG_CLOSURE_${dep}})
  endforeach()
  list(REMOVE_DUPLICATES result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(_cg_check_declared name)
  foreach(dep IN LISTS ARGN)
    if(NOT dep IN_LIST CG_DECLARED_MODULES)
      message(FATAL_ERROR "Module ${name} uses ${dep}, which is not declared above it.")
    endif()
  endforeach()
endfunction()

function(_cg_existing out)
  set(result)
  foreach(dep IN LISTS ARGN)
    if(TARGET cg_${dep})
      list(APPEND result ${dep})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(_cg_record_layer folder)
  _cg_closure(allowed ${ARGN})
  file(APPEND ${CG_LAYER_TABLE} "set(CG_ALLOWED_${folder} \"${allowed}\")\n")
endfunction()

# tests/<dir>/*.cpp as the program cindral_tests_<dir>, linking the modules `LIBS` names.
function(_cg_add_tests dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(NOT CG_BUILD_TESTS)
    return()
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT test_sources)
    return()
  endif()
  set(test_target cindral_tests_${dir})
  # The leak-report suppressions are looked up by the sanitizer runtime, not referenced by the
  # tests, so every test program compiles them in.
  add_executable(${test_target} ${test_sources} ${CG_SANITIZER_SUPPRESSIONS})
  target_include_directories(${test_target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${test_target} PRIVATE ${CG_WARNINGS})
  set(libs)
  foreach(module IN LISTS ARG_LIBS)
    list(APPEND libs cg_${module})
  endforeach()
  target_link_libraries(${test_target} PRIVATE ${libs} cg_test_support
                        GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${test_target} PRIVATE
    CG_SOURCE_DIR="${CMAKE_SOURCE_DIR}" CG_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${test_target} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "CG_BINARY_DIR=${CMAKE_BINARY_DIR}" LABELS ${dir})
endfunction()

# tests/support: the small library every test program links (temporary folders, running
# commands, log fixtures, test doubles of the platform seams).
function(_cg_test_support)
  file(GLOB support_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  list(REMOVE_ITEM support_sources ${CG_SANITIZER_SUPPRESSIONS})
  add_library(cg_test_support STATIC ${support_sources})
  target_include_directories(cg_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(cg_test_support PRIVATE ${CG_WARNINGS})
  target_link_libraries(cg_test_support PUBLIC cg_logdata cg_platform cg_util GTest::gtest)
  _cg_record_layer(support logdata platform util)
endfunction()

function(cg_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS;TEST_DEPS" ${ARGN})
  _cg_check_declared(${name} ${ARG_DEPS})
  set(declared ${CG_DECLARED_MODULES} ${name})
  set(CG_DECLARED_MODULES "${declared}" CACHE INTERNAL "")
  set(folder ${CMAKE_SOURCE_DIR}/src/${name})
  if(NOT IS_DIRECTORY ${folder})
    return()
  endif()
  _cg_existing(deps ${ARG_DEPS})
  _cg_closure(closure ${deps})
  set(CG_CLOSURE_${name} ${closure} CACHE INTERNAL "")

  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  set(libs)
  foreach(dep IN LISTS deps)
    list(APPEND libs cg_${dep})
  endforeach()
  if(sources)
    add_library(cg_${name} STATIC ${sources})
    target_include_directories(cg_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_compile_options(cg_${name} PRIVATE ${CG_WARNINGS})
    target_link_libraries(cg_${name} PUBLIC ${libs} ${ARG_LIBS})
  else()
    add_library(cg_${name} INTERFACE)
    target_include_directories(cg_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(cg_${name} INTERFACE ${libs} ${ARG_LIBS})
  endif()
  _cg_record_layer(${name} ${deps})
  _cg_record_layer(bench_${name} ${name} ${deps})
  set(CG_TEST_DEPS_${name} ${ARG_TEST_DEPS} CACHE INTERNAL "")
  set(built ${CG_BUILT_MODULES} ${name})
  set(CG_BUILT_MODULES "${built}" CACHE INTERNAL "")
endfunction()

# The executable: src/<DIR>/ linked with the modules it names; its tests in tests/<DIR>/ run
# the built program (CG_PROGRAM).
function(cg_program name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;LIBS" ${ARGN})
  _cg_check_declared(${name} ${ARG_DEPS})
  _cg_existing(deps ${ARG_DEPS})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${ARG_DIR}/*.cpp)
  if(CG_SANITIZE)
    # The program run by the command-line tests leaks what the test binaries leak at exit.
    list(APPEND sources ${CG_SANITIZER_SUPPRESSIONS})
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${CG_WARNINGS})
  set(libs)
  foreach(dep IN LISTS deps)
    list(APPEND libs cg_${dep})
  endforeach()
  target_link_libraries(${name} PRIVATE ${libs} ${ARG_LIBS})
  _cg_record_layer(${ARG_DIR} ${deps})
  set(CG_PROGRAM_DIR ${ARG_DIR} CACHE INTERNAL "")
  set(CG_PROGRAM_NAME ${name} CACHE INTERNAL "")
  set(CG_PROGRAM_DEPS ${deps} CACHE INTERNAL "")
endfunction()

# A folder of src/ that no declaration names would be built by nobody: stop at configure time.
function(_cg_check_all_folders_declared)
  file(GLOB folders LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/*)
  foreach(folder IN LISTS folders)
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/src/${folder} AND NOT folder IN_LIST CG_DECLARED_MODULES
       AND NOT folder STREQUAL CG_PROGRAM_DIR)
      message(FATAL_ERROR "src/${folder} is not declared with cg_module() in CMakeLists.txt.")
    endif()
  endforeach()
endfunction()

# The tests, once every module is declared: tests/support, one test program per module and
# one for the program, and the layer test. A module's tests may also use the modules its
# TEST_DEPS name, declared before or after it (the simulator makes fixtures for lower modules).
function(cg_tests)
  _cg_check_all_folders_declared()
  _cg_test_support()
  foreach(name IN LISTS CG_BUILT_MODULES)
    foreach(dep IN LISTS CG_TEST_DEPS_${name})
      if(NOT dep IN_LIST CG_DECLARED_MODULES)
        message(FATAL_ERROR "The tests of ${name} use ${dep}, which is not a declared module.")
      endif()
    endforeach()
    _cg_existing(test_deps ${CG_TEST_DEPS_${name}})
    _cg_record_layer(tests_${name} ${name} ${CG_CLOSURE_${name}} ${test_deps} support)
    _cg_add_tests(${name} LIBS ${name} ${test_deps})
    # A benchmark makes its input as the module's tests make their fixtures.
    _cg_record_layer(bench_${name} ${name} ${CG_CLOSURE_${name}} ${test_deps})
  endforeach()
  set(dir ${CG_PROGRAM_DIR})
  _cg_record_layer(tests_${dir} ${CG_PROGRAM_DEPS} support)
  _cg_add_tests(${dir} LIBS ${CG_PROGRAM_DEPS})
  if(TARGET cindral_tests_${dir})
    add_dependencies(cindral_tests_${dir} ${CG_PROGRAM_NAME})
    target_compile_definitions(cindral_tests_${dir} PRIVATE
      CG_PROGRAM="$<TARGET_FILE:${CG_PROGRAM_NAME}>")
  endif()
  _cg_layer_test()
endfunction()

# The layer test: every quoted #include of src/, tests/ and bench/ names the folder's own module
# or one it may use.
function(_cg_layer_test)
  add_test(NAME layers
           COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -DTABLE=${CG_LAYER_TABLE}
                   -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake)
  # The check itself must catch an include that goes up the order.
  add_test(NAME layers_catch_upward_include
           COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR}/cmake/layer_fixture
                   -DTABLE=${CMAKE_SOURCE_DIR}/cmake/layer_fixture/layers.cmake
                   -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake)
  set_tests_properties(layers_catch_upward_include PROPERTIES
    PASS_REGULAR_EXPRESSION
    "src/util/upward.h:3: includes \"app/process.h\".*tests/support/double.h:3: includes \"app/process.h\", but util")
endfunction()

# One benchmark program for bench/<module>_*.cpp of the modules that exist.
function(cg_benchmarks)
  set(sources)
  set(libs)
  foreach(module IN LISTS CG_DECLARED_MODULES)
    file(GLOB module_bench CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/${module}_*.cpp)
    if(module_bench AND TARGET cg_${module})
      list(APPEND sources ${module_bench})
      _cg_existing(test_deps ${CG_TEST_DEPS_${module}})
      list(APPEND libs cg_${module})
      foreach(dep IN LISTS test_deps)
        list(APPEND libs cg_${dep})
      endforeach()
    endif()
  endforeach()
  if(sources)
    add_executable(cindral_bench ${sources})
    target_compile_options(cindral_bench PRIVATE ${CG_WARNINGS})
    target_link_libraries(cindral_bench PRIVATE ${libs} benchmark::benchmark benchmark::benchmark_main)
  endif()
endfunction()
