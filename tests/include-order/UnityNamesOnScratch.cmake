# Runs scripts/check-unity-names (CHECK) on a scratch tree in WORK_DIR: a
# module whose two sources define the same file-local constant, one source
# that leaves a macro defined, and a shared constant taken by a
# using-declaration in one source but defined again in another, must be
# refused with each named; the same module with unique names must pass, and
# so must two aliases of one name for the same type (one through the class
# that declares it).
file(REMOVE_RECURSE ${WORK_DIR})
file(WRITE ${WORK_DIR}/cmake/KaltraModule.cmake "set(KR_NO_UNITY_MODULES kr_none)\n")
set(mod ${WORK_DIR}/submodules/common-lib/utl)
file(WRITE ${mod}/CMakeLists.txt "kr_add_module(NAME kr_utl)\n")
file(WRITE ${mod}/A.cpp "namespace\n{\nconstexpr float kGap = 1.0f;\n}  // namespace\n")
file(WRITE ${mod}/B.cpp "namespace\n{\nconstexpr float kGap = 2.0f;\n}  // namespace\n#define LEFT_OVER 1\n")
file(WRITE ${mod}/C.cpp "namespace\n{\nusing Shared::kMark;\n}  // namespace\n")
file(WRITE ${mod}/D.cpp "namespace\n{\nconstexpr float kMark = 3.0f;\n}  // namespace\n")
execute_process(COMMAND ${CHECK} ${WORK_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0 OR NOT out MATCHES "kGap" OR NOT out MATCHES "LEFT_OVER" OR NOT out MATCHES "D.cpp:3")
  message(FATAL_ERROR "the clashes passed the check (exit ${rc}):\n${out}")
endif()
file(WRITE ${mod}/B.cpp "namespace\n{\nconstexpr float kOtherGap = 2.0f;\n}  // namespace\n#define LEFT_OVER 1\n#undef LEFT_OVER\n")
file(WRITE ${mod}/D.cpp "namespace\n{\nusing Shared::kMark;\nusing Table = Holder::Table;\n}  // namespace\n")
file(WRITE ${mod}/E.cpp "namespace\n{\nusing Table = std::vector<int>;\n}  // namespace\n")
file(WRITE ${mod}/Holder.h "class Holder\n{\npublic:\n    using Table = std::vector<int>;\n};\n")
execute_process(COMMAND ${CHECK} ${WORK_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "unique names were refused (exit ${rc}):\n${out}")
endif()
file(WRITE ${mod}/E.cpp "namespace\n{\nusing Table = std::list<int>;\n}  // namespace\n")
execute_process(COMMAND ${CHECK} ${WORK_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0 OR NOT out MATCHES "alias Table")
  message(FATAL_ERROR "one alias for two types passed the check (exit ${rc}):\n${out}")
endif()
# A function behind a GNU attribute is read by its own name: two functions
# of other names pass, one name in two files is refused.
file(WRITE ${mod}/E.cpp "namespace\n{\nusing Table = std::vector<int>;\n}  // namespace\n")
file(WRITE ${mod}/F.cpp "namespace\n{\n__attribute__((target(\"avx2\"), always_inline)) inline int Wide(int x)\n{\n    return x;\n}\n}  // namespace\n")
file(WRITE ${mod}/G.cpp "namespace\n{\n__attribute__((target(\"avx2\"))) inline int Narrow(int x)\n{\n    return x;\n}\n}  // namespace\n")
execute_process(COMMAND ${CHECK} ${WORK_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "two functions of other names behind one attribute were refused (exit ${rc}):\n${out}")
endif()
file(WRITE ${mod}/G.cpp "namespace\n{\n__attribute__((target(\"avx2\"))) inline int Wide(int y)\n{\n    return y;\n}\n}  // namespace\n")
execute_process(COMMAND ${CHECK} ${WORK_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0 OR NOT out MATCHES "function Wide")
  message(FATAL_ERROR "one function behind an attribute in two files passed the check (exit ${rc}):\n${out}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
