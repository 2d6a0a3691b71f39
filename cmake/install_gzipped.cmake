# cut_install_gzipped(SOURCE DESTINATION DIR COMPONENT NAME [RENAME FILE]):
# installs SOURCE compressed as Debian wants manual pages and changelogs:
# gzip -9n, so that the file holds no name or time stamp and is the same in
# every build. The compressed file is made at build time, in the build tree.
find_program(CUT_GZIP gzip)

function(cut_install_gzipped source)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESTINATION;COMPONENT;RENAME" "")
  if(NOT CUT_GZIP)
    message(FATAL_ERROR "gzip is needed to install ${source} compressed")
  endif()
  cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  cmake_path(GET source FILENAME name)
  if(arg_RENAME)
    set(name ${arg_RENAME})
  endif()
  # One folder per destination, so that two packages' files of one name differ.
  string(MAKE_C_IDENTIFIER "${arg_DESTINATION}/${name}" key)
  set(copy ${PROJECT_BINARY_DIR}/gzipped/${key}/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${CUT_GZIP} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing ${name} for ${arg_DESTINATION}"
    VERBATIM)
  add_custom_target(gzip_${key} ALL DEPENDS ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${arg_DESTINATION} COMPONENT ${arg_COMPONENT})
endfunction()
