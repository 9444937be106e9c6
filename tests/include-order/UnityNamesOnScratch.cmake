# Runs scripts/check-unity-names (CHECK) on a scratch tree in WORK_DIR: a
# module whose two sources define the same file-local constant, and one
# source that leaves a macro defined, must be refused with both named; the
# same module with unique names must pass.
file(REMOVE_RECURSE ${WORK_DIR})
file(WRITE ${WORK_DIR}/cmake/KaltraModule.cmake "set(KR_NO_UNITY_MODULES kr_none)\n")
set(mod ${WORK_DIR}/submodules/common-lib/utl)
file(WRITE ${mod}/CMakeLists.txt "kr_add_module(NAME kr_utl)\n")
file(WRITE ${mod}/A.cpp "namespace\n{\nconstexpr float kGap = 1.0f;\n}  // namespace\n")
file(WRITE ${mod}/B.cpp "namespace\n{\nconstexpr float kGap = 2.0f;\n}  // namespace\n#define LEFT_OVER 1\n")
execute_process(COMMAND ${CHECK} ${WORK_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0 OR NOT out MATCHES "kGap" OR NOT out MATCHES "LEFT_OVER")
  message(FATAL_ERROR "the clashes passed the check (exit ${rc}):\n${out}")
endif()
file(WRITE ${mod}/B.cpp "namespace\n{\nconstexpr float kOtherGap = 2.0f;\n}  // namespace\n#define LEFT_OVER 1\n#undef LEFT_OVER\n")
execute_process(COMMAND ${CHECK} ${WORK_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "unique names were refused (exit ${rc}):\n${out}")
endif()
