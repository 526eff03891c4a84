# Test programs of the Windows build, run under Wine through the toolchain's
# emulator. One CTest test per program (listing each test case would start
# Wine once per case at build time).
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Folders built for Windows, and the files and cases that need a POSIX system
# (links, file modes, FIFOs, mounts, file size limits, a Python beside them).
set(windows_test_folders core machinery app)
set(posix_only_files config_file_safety_test.cpp python_file_test.cpp)
set(posix_only_cases Fernet.InteroperatesWithAnotherImplementation
  ConfigFileTest.FailedWriteLogsAnErrorAndKeepsTheOldFile)

foreach(folder ${windows_test_folders})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  foreach(file ${posix_only_files})
    list(FILTER sources EXCLUDE REGEX ".*/${file}$")
  endforeach()
  set(library velmora_app)
  if(TARGET velmora_${folder})
    set(library velmora_${folder})
  endif()
  add_executable(${folder}_tests ${sources})
  target_link_libraries(${folder}_tests PRIVATE ${library} gtest_main nlohmann_json::nlohmann_json Boost::headers)
  target_include_directories(${folder}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${folder}_tests PRIVATE
    VELMORA_TESTDATA="${CMAKE_SOURCE_DIR}/tests/data"
    VELMORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VELMORA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  list(JOIN posix_only_cases ":" skipped)
  add_test(NAME ${folder}_tests COMMAND ${folder}_tests --gtest_filter=-${skipped})
  set_tests_properties(${folder}_tests PROPERTIES LABELS windows)
endforeach()
