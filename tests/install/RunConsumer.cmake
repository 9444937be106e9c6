file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
                        -DCMAKE_PREFIX_PATH=${prefix}
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "configure of the consumer failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "build of the consumer failed: ${rc}")
endif()
execute_process(COMMAND ${WORK_DIR}/build/consumer RESULT_VARIABLE rc OUTPUT_VARIABLE out)
message(STATUS "${out}")
if(rc)
  message(FATAL_ERROR "consumer failed: ${rc}")
endif()
# The pkg-config file finds the installation from where it lies: the prefix
# is moved elsewhere, and a C program is compiled, linked and run with only
# what pkg-config gives for it there.
set(moved ${WORK_DIR}/moved-prefix)
file(RENAME ${prefix} ${moved})
file(GLOB_RECURSE pcs ${moved}/*kaltra-r.pc)
if(NOT pcs)
  message(FATAL_ERROR "no kaltra-r.pc installed")
endif()
list(GET pcs 0 pcfile)
file(READ ${pcfile} pc)
if(NOT pc MATCHES "-lkaltra-r")
  message(FATAL_ERROR "kaltra-r.pc does not name the library")
endif()
get_filename_component(pcdir ${pcfile} DIRECTORY)
find_program(PKG_CONFIG pkg-config REQUIRED)
find_program(CC NAMES cc gcc clang REQUIRED)
foreach(what cflags libs)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pcdir} ${PKG_CONFIG} --${what} kaltra-r
                  RESULT_VARIABLE rc OUTPUT_VARIABLE ${what} OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc)
    message(FATAL_ERROR "pkg-config --${what} failed: ${rc}")
  endif()
  if(NOT ${what} MATCHES "${moved}")
    message(FATAL_ERROR "pkg-config --${what} does not point into the moved prefix: ${${what}}")
  endif()
  separate_arguments(${what} UNIX_COMMAND "${${what}}")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pcdir} ${PKG_CONFIG} --variable=libdir kaltra-r
                OUTPUT_VARIABLE libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CC} -std=c11 -Wall -Wextra -Werror ${cflags} ${SOURCE_DIR}/main.c ${libs}
                        -o ${WORK_DIR}/pkg-consumer
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "the C consumer does not build through pkg-config: ${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${WORK_DIR}/pkg-consumer
                RESULT_VARIABLE rc OUTPUT_VARIABLE out)
message(STATUS "${out}")
if(rc)
  message(FATAL_ERROR "the C consumer built through pkg-config failed: ${rc}")
endif()
# The README's command for a library outside the loader's path, run by the
# shell as it stands there (pkg-config substitutions included): the program
# it builds starts without LD_LIBRARY_PATH.
file(READ ${README} readme)
string(REGEX MATCH "\n    cc example\\.c [^\n]*\\\\\n[^\n]*-Wl,-rpath,[^\n]*" command "${readme}")
if(NOT command)
  message(FATAL_ERROR "README.md shows no build command with the run path (-Wl,-rpath,...)")
endif()
string(REPLACE "\\\n" " " command "${command}")
string(STRIP "${command}" command)
string(REPLACE "cc example.c" "${CC} -std=c11 -Wall -Wextra -Werror ${SOURCE_DIR}/main.c -o ${WORK_DIR}/rpath-consumer"
       command "${command}")
message(STATUS "README command: ${command}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pcdir} sh -c "${command}"
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "the README's run-path command does not build: ${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${WORK_DIR}/rpath-consumer
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}")
if(rc)
  message(FATAL_ERROR "the C consumer built by the README's run-path command does not run: ${rc} ${err}")
endif()
