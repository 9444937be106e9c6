# kr_add_module(NAME <target> [DEPS <targets...>] [PCH] [COLD])
#
# Builds every .cpp file of the calling folder (and of its sub-folders) into
# the static library <target>, which the shared library kaltra-r takes whole.
# Adding a source file needs no edit here: the glob is re-checked at build time.
# COLD marks a module the tests spend little of their time in (the C
# interface, the project store, imports, results, ...): the sanitizer builds
# compile it with KR_COLD_MODULE_FLAGS after KR_MODULE_FLAGS (-O0 there, the
# quicker compile), and keep the optimised code for the numeric modules, where
# the tests' time goes.
set_property(GLOBAL PROPERTY KR_MODULES "")

# Modules compiled file by file even in the unity build (none today): a module
# whose sources define the same file-local names in several files
# (scripts/check-unity-names lists them) would wait here until that check
# passes for it; scripts/check-unity-names reads this list.
set(KR_NO_UNITY_MODULES)

function(kr_add_module)
  cmake_parse_arguments(M "PCH;COLD" "NAME" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    # An empty folder still yields a target, so that dependents can name it.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${M_NAME}_empty.cpp)
    file(WRITE ${stub} "// no sources yet\n")
    set(srcs ${stub})
  endif()
  add_library(${M_NAME} STATIC ${srcs})
  if(KR_UNITY_BUILD AND NOT M_NAME IN_LIST KR_NO_UNITY_MODULES)
    set_target_properties(${M_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KR_UNITY_BATCH})
    # A batch includes its sources, so GCC takes each for a header and warns
    # of a class with external linkage that holds a type from the source's
    # unnamed namespace: right in a header, not in a source.
    target_compile_options(${M_NAME} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  target_include_directories(${M_NAME} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/submodules/common-lib>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/submodules/nc-lib>)
  target_link_libraries(${M_NAME} PUBLIC kr_flags ${M_DEPS})
  set(flags "${KR_MODULE_FLAGS}")
  set(kind "")
  if(M_COLD AND KR_COLD_MODULE_FLAGS)
    string(APPEND flags " ${KR_COLD_MODULE_FLAGS}")
    set(kind "_COLD")
  endif()
  if(flags)
    separate_arguments(module_flags UNIX_COMMAND "${flags}")
    target_compile_options(${M_NAME} PRIVATE ${module_flags})
  endif()
  # A module compiles with OpenMP when it or a module it builds on names it.
  set(openmp OFF)
  foreach(dep IN LISTS M_DEPS)
    if(dep STREQUAL "OpenMP::OpenMP_CXX")
      set(openmp ON)
    elseif(TARGET ${dep})
      get_property(dep_openmp TARGET ${dep} PROPERTY KR_OPENMP)
      if(dep_openmp)
        set(openmp ON)
      endif()
    endif()
  endforeach()
  set_property(TARGET ${M_NAME} PROPERTY KR_OPENMP ${openmp})
  if(M_PCH AND KR_USE_PCH)
    kr_shared_module_pch(${M_NAME} ${openmp}${kind})
  endif()
  set_property(GLOBAL APPEND PROPERTY KR_MODULES ${M_NAME})
endfunction()

# kr_shared_module_pch(<target> <kind>): the modules' precompiled header.
# A precompiled header serves only compiles with the flags and definitions
# it was made with, and the modules' flags differ only in OpenMP (-fopenmp
# and _OPENMP) and, with KR_COLD_MODULE_FLAGS, in the optimisation level
# (__OPTIMIZE__): the first module of each kind (ON or OFF, then _COLD for a
# cold module) makes the header, the later ones of that kind reuse it.
function(kr_shared_module_pch target kind)
  get_property(owner GLOBAL PROPERTY KR_MODULE_PCH_OWNER_${kind})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/kr_pch.h)
    set_property(GLOBAL PROPERTY KR_MODULE_PCH_OWNER_${kind} ${target})
  endif()
endfunction()

# The shared library libkaltra-r.so built from every module.
function(kr_add_shared_library)
  get_property(mods GLOBAL PROPERTY KR_MODULES)
  set(stub ${CMAKE_CURRENT_BINARY_DIR}/kaltra-r_lib.cpp)
  file(WRITE ${stub} "// the shared library is made of the module archives\n")
  add_library(kaltra-r SHARED ${stub})
  add_library(kaltra-r::kaltra-r ALIAS kaltra-r)
  # Every module archive goes in whole; the modules' own dependencies (Boost,
  # OpenMP, ...) follow through the ordinary link of the same targets.
  set(whole "LINKER:--whole-archive")
  foreach(m IN LISTS mods)
    list(APPEND whole "$<TARGET_FILE:${m}>")
  endforeach()
  list(APPEND whole "LINKER:--no-whole-archive")
  target_link_options(kaltra-r PRIVATE ${whole})
  add_dependencies(kaltra-r ${mods})
  target_link_libraries(kaltra-r PRIVATE ${mods} kr_flags)
  # Every symbol resolved at link time, except where clang instruments the
  # code (any sanitizer, libFuzzer coverage): clang links its runtimes
  # statically into the executable, never into a shared library, and the
  # library's calls into them are resolved when the executable loads it.
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (KR_SANITIZE OR KR_FUZZ)))
    target_link_options(kaltra-r PRIVATE -Wl,--no-undefined)
  endif()
  # Only the KR_ functions are exported.
  target_link_options(kaltra-r PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/kaltra-r.map)
  set_property(TARGET kaltra-r APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/kaltra-r.map)
  set_target_properties(kaltra-r PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(kaltra-r INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/CInterface>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/kaltra-r>)
  install(TARGETS kaltra-r EXPORT kaltra-r-targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  file(GLOB public_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CInterface/*.h)
  install(FILES ${public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kaltra-r)
endfunction()

# kr_concurrency_sources(<list var>): keeps the test sources that define a
# concurrency test (Thread, thread, Concurren, Parallel or Race in a suite,
# test or instantiation name: the names scripts/test runs under
# ThreadSanitizer) and the sources that define no test (fixtures and helpers).
# The thread-sanitized build compiles only those.
function(kr_concurrency_sources var)
  set(ws "[ \t\r\n]*")
  set(id "[A-Za-z0-9_]+")
  set(kept)
  foreach(src IN LISTS ${var})
    file(READ ${src} text)
    string(REGEX MATCHALL "(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P|INSTANTIATE_TEST_SUITE_P|INSTANTIATE_TYPED_TEST_SUITE_P)\\(${ws}${id}${ws},${ws}${id}" names "${text}")
    if(NOT names OR names MATCHES "Thread|thread|Concurren|Parallel|Race")
      list(APPEND kept ${src})
    endif()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

# The compile settings every test executable shares: the modules' include
# folders, definitions and flags (kr_utl brings them; OpenMP for all, since
# most test folders build on modules that use it), GoogleTest, the tests'
# own include folder and the test data folder.
function(kr_test_settings target)
  # Test code: the fuzzers' coverage instrumentation is for the library only
  # (tests/fuzz/CMakeLists.txt).
  set_property(TARGET ${target} PROPERTY KR_TEST_CODE ON)
  target_link_libraries(${target} PRIVATE kr_utl OpenMP::OpenMP_CXX GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${target} PRIVATE
    KR_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  # GCC 12 at -O2 sees an overrun in std::string concatenations that start
  # from a literal (a known false alarm whose firing depends on the length of
  # the checkout's path, which the test data folder carries).
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds> $<$<CXX_COMPILER_ID:GNU>:-Wno-stringop-overflow>)
  # In a unity batch GCC takes every source after the first for a header and
  # warns that a test's fixture in an unnamed namespace could break the
  # one-definition rule across translation units; each source is in one
  # batch only.
  if(KR_UNITY_BUILD)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# kr_test_pch: the one precompiled test header (cmake/kr_test_pch.h) that
# every test executable reuses. It is made by a small executable of its own
# with exactly the test executables' settings: a precompiled header serves
# only compiles with the flags (-fPIE included) and definitions it was made
# with. Made once, by the first test executable that asks for it (a test
# folder may have no sources in the thread-sanitized build).
function(kr_test_pch_owner)
  if(TARGET kr_test_pch)
    return()
  endif()
  set(stub ${PROJECT_BINARY_DIR}/tests/kr_test_pch.cpp)
  file(CONFIGURE OUTPUT ${stub} CONTENT "// makes the tests' precompiled header; runs no test\n")
  add_executable(kr_test_pch ${stub})
  kr_test_settings(kr_test_pch)
  target_precompile_headers(kr_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/kr_test_pch.h)
endfunction()

# kr_add_test(NAME <exe> DEPS <modules...>): one GoogleTest executable built
# from every .cpp of the calling test folder, registered with CTest. A
# definition or flag added to one test executable alone must not change
# what the precompiled header sees (see kr_test_pch).
function(kr_add_test)
  cmake_parse_arguments(T "" "NAME;WORKDIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(KR_SANITIZE STREQUAL "thread")
    kr_concurrency_sources(srcs)
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${T_NAME} ${srcs})
  # In the unity build the test sources of a folder compile in batches too
  # (KR_UNITY_TEST_BATCH a batch): most of a test source's compile is the
  # headers and instantiations its neighbours share. A source that keeps a
  # file-local name another one also defines is left out in the folder's
  # CMakeLists.txt (scripts/check-unity-names holds the rest to that).
  if(KR_UNITY_BUILD)
    set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KR_UNITY_TEST_BATCH})
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS})
  # The module archives the test names go in whole, as into the shared
  # library, so that a test runs over the objects the library holds.
  set(whole "")
  foreach(dep IN LISTS T_DEPS)
    if(TARGET ${dep})
      get_target_property(type ${dep} TYPE)
      if(type STREQUAL "STATIC_LIBRARY")
        list(APPEND whole "$<TARGET_FILE:${dep}>")
      endif()
    endif()
  endforeach()
  if(whole)
    target_link_options(${T_NAME} PRIVATE "LINKER:--whole-archive" ${whole} "LINKER:--no-whole-archive")
  endif()
  kr_test_settings(${T_NAME})
  if(KR_USE_PCH)
    kr_test_pch_owner()
    target_precompile_headers(${T_NAME} REUSE_FROM kr_test_pch)
  endif()
  if(KR_TEST_SHARDS GREATER 0)
    math(EXPR last "${KR_TEST_SHARDS} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${T_NAME}_shard${i} COMMAND ${T_NAME} --gtest_brief=1
               WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${T_NAME}_shard${i} PROPERTIES
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${KR_TEST_SHARDS};GTEST_SHARD_INDEX=${i}")
    endforeach()
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endfunction()
