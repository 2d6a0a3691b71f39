# Hosts that exit without unloading the module (Linux): each case is a process
# of its own whose exit status is the verdict. The second copy of the module,
# under another file name, is loaded as a module of its own that shares the
# platform library with the first.
add_executable(exit_host ${CMAKE_CURRENT_LIST_DIR}/exit_host.cpp)
target_link_libraries(exit_host PRIVATE cutfilter_core)
set(CUT_MODULE_COPY ${CMAKE_CURRENT_BINARY_DIR}/libcutfilter_second.so)
add_custom_command(OUTPUT ${CUT_MODULE_COPY}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:cutfilter> ${CUT_MODULE_COPY}
  DEPENDS cutfilter)
add_custom_target(cutfilter_second_copy ALL DEPENDS ${CUT_MODULE_COPY})
add_dependencies(exit_host cutfilter cutfilter_second_copy)

set(CUT_EXIT_SAMPLE ${PROJECT_SOURCE_DIR}/samples/card.cut)
add_test(NAME exit_without_unload.one_module
         COMMAND exit_host ${CUT_EXIT_SAMPLE} $<TARGET_FILE:cutfilter>)
add_test(NAME exit_without_unload.two_modules
         COMMAND exit_host ${CUT_EXIT_SAMPLE} $<TARGET_FILE:cutfilter> ${CUT_MODULE_COPY})
add_test(NAME exit_without_unload.host_objects
         COMMAND exit_host --host-objects ${CUT_EXIT_SAMPLE})
add_test(NAME exit_without_unload.host_objects_and_module
         COMMAND exit_host --host-objects ${CUT_EXIT_SAMPLE} $<TARGET_FILE:cutfilter>)
set_tests_properties(exit_without_unload.one_module exit_without_unload.two_modules
                     exit_without_unload.host_objects exit_without_unload.host_objects_and_module
                     PROPERTIES LABELS e2e)
