# Configures a throwaway build tree of the project with a KR_SANITIZE value
# that names no sanitizer setting and expects the configure step to fail
# with the message that names the accepted values; the tree is removed
# whatever the outcome. Run with cmake -P and
#   -DKR_SOURCE=<source folder> -DKR_TREE=<throwaway folder>
#   -DKR_C=<C compiler> -DKR_CXX=<C++ compiler>
file(REMOVE_RECURSE "${KR_TREE}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${KR_SOURCE}" -B "${KR_TREE}" -DKR_SANITIZE=adress
          "-DCMAKE_C_COMPILER=${KR_C}" "-DCMAKE_CXX_COMPILER=${KR_CXX}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
file(REMOVE_RECURSE "${KR_TREE}")
if(result EQUAL 0)
  message(FATAL_ERROR "KR_SANITIZE=adress was accepted:\n${out}${err}")
endif()
# CMake wraps the lines of its messages: compare with the blanks folded.
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${err}")
string(FIND "${flat}" "KR_SANITIZE is \"adress\": use OFF, ON (AddressSanitizer and UndefinedBehaviorSanitizer) or thread (ThreadSanitizer)." at)
if(at EQUAL -1)
  message(FATAL_ERROR "The configure step failed without naming the accepted values:\n${err}")
endif()
message(STATUS "KR_SANITIZE=adress refused")
