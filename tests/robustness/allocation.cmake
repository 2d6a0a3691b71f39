# The allocation-failure test program (Linux): the robustness walks over
# every heap and platform allocation of a load, a save, a rotation and the
# run-list quarter turn. It is a program of its own because malloc, calloc
# and realloc are wrapped for everything linked into it and operator new is
# replaced.
add_executable(allocation_failure_tests
  ${CMAKE_CURRENT_LIST_DIR}/allocation_failure_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/heap_failure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_list_turn_failure_posix.cpp)
target_link_libraries(allocation_failure_tests PRIVATE test_support ${CUT_GTEST_MAIN})
target_link_options(allocation_failure_tests PRIVATE
  -Wl,--wrap=malloc -Wl,--wrap=calloc -Wl,--wrap=realloc)
gtest_discover_tests(allocation_failure_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS robustness)
