# kr_add_module(NAME <target> [DEPS <targets...>] [PCH])
#
# Builds every .cpp file of the calling folder (and of its sub-folders) into
# the static library <target>, which the shared library kaltra-r takes whole.
# Adding a source file needs no edit here: the glob is re-checked at build time.
set_property(GLOBAL PROPERTY KR_MODULES "")

function(kr_add_module)
  cmake_parse_arguments(M "PCH" "NAME" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    # An empty folder still yields a target, so that dependents can name it.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${M_NAME}_empty.cpp)
    file(WRITE ${stub} "// no sources yet\n")
    set(srcs ${stub})
  endif()
  add_library(${M_NAME} STATIC ${srcs})
  target_include_directories(${M_NAME} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/submodules/common-lib>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/submodules/nc-lib>)
  target_link_libraries(${M_NAME} PUBLIC kr_flags ${M_DEPS})
  if(M_PCH AND KR_USE_PCH)
    target_precompile_headers(${M_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/kr_pch.h)
  endif()
  set_property(GLOBAL APPEND PROPERTY KR_MODULES ${M_NAME})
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
  # Every symbol resolved at link time, except under clang's ThreadSanitizer:
  # its runtime is linked into the executable, never into a shared library.
  if(NOT KR_SANITIZE STREQUAL "thread")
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

# kr_add_test(NAME <exe> DEPS <modules...>): one GoogleTest executable built
# from every .cpp of the calling test folder, registered with CTest.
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
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE
    KR_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  if(KR_USE_PCH)
    target_precompile_headers(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/kr_test_pch.h)
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
