# Builds a tree of empty source folders in which one utility file includes a
# stream header, the store, the batch-level builder and the prediction road
# each include a module above them (the prediction data's preparation among
# them: no file is let through), and other files include lower layers, then
# runs the include-order check on it: it must fail and name only the upward
# includes.
include(${CMAKE_CURRENT_LIST_DIR}/EmptyTree.cmake)
file(WRITE ${WORK_DIR}/submodules/common-lib/utl/Upward.cpp
  "#include \"utl/Exception.h\"\n#include \"dvstream/StreamSource.h\"\n")
file(WRITE ${WORK_DIR}/submodules/nc-lib/nc/project/Downward.h
  "#include \"nc/dataset/ProjectStreamNames.h\"\n#include \"nc/util/NCError.h\"\n#include <vector>\n")
file(WRITE ${WORK_DIR}/handles/SameLayer.cpp "#include \"CInterface/KRTypes.h\"\n")
file(WRITE ${WORK_DIR}/submodules/nc-lib/nc/project/StoreUp.cpp
  "#include \"nc/project/Project.h\"\n#include \"nc/results/ResultCatalogue.h\"\n")
file(WRITE ${WORK_DIR}/submodules/nc-lib/nc/batchlevel/BatchUp.h "#include \"nc/predict/PredSet.h\"\n")
file(WRITE ${WORK_DIR}/submodules/nc-lib/nc/predict/PredictUp.cpp "#include \"nc/results/FormulaModelVectors.h\"\n")
file(WRITE ${WORK_DIR}/submodules/nc-lib/nc/predict/PreparePredictions.cpp
  "#include \"nc/results/FormulaModelVectors.h\"\n#include \"nc/batchlevel/CreateBatchLevel.h\"\n")
file(WRITE ${WORK_DIR}/submodules/nc-lib/nc/analyses/AnalysesDownward.cpp
  "#include \"nc/results/ColumnIDs.h\"\n#include \"nc/predict/PredSet.h\"\n#include \"nc/project/Project.h\"\n")
file(WRITE ${WORK_DIR}/submodules/nc-lib/nc/results/ResultsUp.cpp "#include \"nc/analyses/Solver.h\"\n")

execute_process(COMMAND ${CHECK} ${WORK_DIR} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "the check returned ${rc} on an upward include:\n${err}")
endif()
if(NOT err MATCHES "submodules/common-lib/utl/Upward.cpp:2: submodules/common-lib/utl includes dvstream/StreamSource.h")
  message(FATAL_ERROR "the check does not name the upward include:\n${err}")
endif()
foreach(upward
    "submodules/nc-lib/nc/project/StoreUp.cpp:2: submodules/nc-lib/nc/project includes nc/results/ResultCatalogue.h"
    "submodules/nc-lib/nc/batchlevel/BatchUp.h:1: submodules/nc-lib/nc/batchlevel includes nc/predict/PredSet.h"
    "submodules/nc-lib/nc/predict/PredictUp.cpp:1: submodules/nc-lib/nc/predict includes nc/results/FormulaModelVectors.h"
    "submodules/nc-lib/nc/predict/PreparePredictions.cpp:1: submodules/nc-lib/nc/predict includes nc/results/FormulaModelVectors.h"
    "submodules/nc-lib/nc/results/ResultsUp.cpp:1: submodules/nc-lib/nc/results includes nc/analyses/Solver.h")
  string(FIND "${err}" "${upward}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check does not name the upward include ${upward}:\n${err}")
  endif()
endforeach()
if(err MATCHES "Downward|SameLayer|Exception.h|CreateBatchLevel")
  message(FATAL_ERROR "the check refuses an include that keeps the order:\n${err}")
endif()

# Without the upward includes the same tree passes.
file(WRITE ${WORK_DIR}/submodules/nc-lib/nc/predict/PreparePredictions.cpp
  "#include \"nc/batchlevel/CreateBatchLevel.h\"\n")
file(REMOVE ${WORK_DIR}/submodules/common-lib/utl/Upward.cpp ${WORK_DIR}/submodules/nc-lib/nc/project/StoreUp.cpp
  ${WORK_DIR}/submodules/nc-lib/nc/batchlevel/BatchUp.h ${WORK_DIR}/submodules/nc-lib/nc/predict/PredictUp.cpp
  ${WORK_DIR}/submodules/nc-lib/nc/results/ResultsUp.cpp)
execute_process(COMMAND ${CHECK} ${WORK_DIR} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the check refuses a tree that keeps the order:\n${err}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
