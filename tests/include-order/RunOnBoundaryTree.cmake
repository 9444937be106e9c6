# Builds a tree of empty source folders in which a handle includes a public
# C header of functions and another a header of types, then runs the
# include-order check on it: it must fail and name only the first. A bottom
# header that includes a header of functions is refused too.
include(${CMAKE_CURRENT_LIST_DIR}/EmptyTree.cmake)
file(WRITE ${WORK_DIR}/CInterface/KRTypes.h "/* types */\n")
file(WRITE ${WORK_DIR}/CInterface/KRErrorCodes.h "#include \"KRTypes.h\"\n")
file(WRITE ${WORK_DIR}/CInterface/KRModel.h "#include \"KRErrorCodes.h\"\n")
file(WRITE ${WORK_DIR}/CInterface/KRModel.cpp "#include \"KRModel.h\"\n#include \"handles/Types.h\"\n")
file(WRITE ${WORK_DIR}/handles/Types.h "#include \"CInterface/KRTypes.h\"\n#include \"CInterface/KRErrorCodes.h\"\n")
file(WRITE ${WORK_DIR}/handles/Functions.cpp "#include \"handles/Types.h\"\n#include \"CInterface/KRModel.h\"\n")

execute_process(COMMAND ${CHECK} ${WORK_DIR} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "the check returned ${rc} on a handle that includes a header of functions:\n${err}")
endif()
if(NOT err MATCHES "handles/Functions.cpp:2: handles includes CInterface/KRModel.h")
  message(FATAL_ERROR "the check does not name the include of a header of functions:\n${err}")
endif()
if(err MATCHES "Types.h|KRModel.cpp")
  message(FATAL_ERROR "the check refuses an include that keeps the boundary:\n${err}")
endif()

# A bottom header that includes a header of functions.
file(REMOVE ${WORK_DIR}/handles/Functions.cpp)
file(WRITE ${WORK_DIR}/CInterface/KRTypes.h "#include \"KRModel.h\"\n")
execute_process(COMMAND ${CHECK} ${WORK_DIR} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT rc EQUAL 1 OR NOT err MATCHES "CInterface/KRTypes.h:1: CInterface/KRTypes.h includes KRModel.h")
  message(FATAL_ERROR "the check lets a header of types include a header of functions (${rc}):\n${err}")
endif()

# Without either the same tree passes.
file(WRITE ${WORK_DIR}/CInterface/KRTypes.h "/* types */\n")
execute_process(COMMAND ${CHECK} ${WORK_DIR} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the check refuses a tree that keeps the boundary:\n${err}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
