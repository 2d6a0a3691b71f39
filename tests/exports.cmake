# The built module's export table must hold exactly its four entry points.
find_program(CUT_BASH bash REQUIRED)
add_test(NAME module_exports
         COMMAND ${CUT_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/check_exports.sh $<TARGET_FILE:cutfilter>)
set_tests_properties(module_exports PROPERTIES LABELS filter)
