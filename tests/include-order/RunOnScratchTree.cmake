# Builds a tree of empty source folders in which one utility file includes a
# stream header and one project file includes lower layers, then runs the
# include-order check on it: it must fail and name only the utility file.
include(${CMAKE_CURRENT_LIST_DIR}/EmptyTree.cmake)
file(WRITE ${WORK_DIR}/submodules/common-lib/utl/Upward.cpp
  "#include \"utl/Exception.h\"\n#include \"dvstream/StreamSource.h\"\n")
file(WRITE ${WORK_DIR}/submodules/nc-lib/nc/project/Downward.h
  "#include \"nc/dataset/ProjectStreamNames.h\"\n#include \"nc/util/NCError.h\"\n#include <vector>\n")
file(WRITE ${WORK_DIR}/handles/SameLayer.cpp "#include \"CInterface/KRTypes.h\"\n")

execute_process(COMMAND ${CHECK} ${WORK_DIR} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "the check returned ${rc} on an upward include:\n${err}")
endif()
if(NOT err MATCHES "submodules/common-lib/utl/Upward.cpp:2: submodules/common-lib/utl includes dvstream/StreamSource.h")
  message(FATAL_ERROR "the check does not name the upward include:\n${err}")
endif()
if(err MATCHES "Downward|SameLayer|Exception.h")
  message(FATAL_ERROR "the check refuses an include that keeps the order:\n${err}")
endif()

# Without the upward include the same tree passes.
file(REMOVE ${WORK_DIR}/submodules/common-lib/utl/Upward.cpp)
execute_process(COMMAND ${CHECK} ${WORK_DIR} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the check refuses a tree that keeps the order:\n${err}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
