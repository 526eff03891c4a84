# Registers one CTest entry per suite of the lab test program, found by
# listing its tests when CTest starts (as gtest_discover_tests does per test).
# A suite shares one process: its lab set-up (a search, a started core) runs
# once, and each entry pays the namespace entry once. The runner gives each
# suite a lab of its own while it runs (two labs side by side).
# Variables: PROGRAM (the test binary), RUNNER (the in-lab wrapper), OUT.
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "listing the lab tests failed (${result})")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_]+)\\.")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND content
      "add_test([=[lab.${suite}]=] \"${RUNNER}\" \"${PROGRAM}\" [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[lab.${suite}]=] PROPERTIES FIXTURES_REQUIRED lab LABELS lab TIMEOUT 600)\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${content}")
