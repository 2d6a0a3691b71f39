# What every installed tree carries besides the programs, and the Debian
# packages CPack makes of it (cpack -G DEB, after the build). Included last,
# once every install() rule is known.
#
# One Debian package per install component:
#   runtime       cutfilter               i386  the module, libcutplatform, cutconv,
#                                               its man page and bash completion
#   integrations  cutfilter-integrations  all   files through which other programs use
#                                               cutconv; made when the tree installs any
# Each package holds /usr/share/doc/PACKAGE/copyright and changelog.gz.

if(WIN32)
  # The Windows build links libpng, zlib and the compiler's runtime
  # statically: their notices travel beside the binaries.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME LICENSE.txt COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/THIRD_PARTY_NOTICES.txt DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT runtime)
  return()
endif()

set(cut_package_runtime cutfilter)
set(cut_package_integrations cutfilter-integrations)
get_cmake_property(cut_components COMPONENTS)
set(CPACK_COMPONENTS_ALL runtime)
if(integrations IN_LIST cut_components)
  list(APPEND CPACK_COMPONENTS_ALL integrations)
endif()
# A file of no package's component would be installed by cmake --install
# and silently missing from every package.
list(REMOVE_ITEM cut_components ${CPACK_COMPONENTS_ALL})
if(cut_components)
  message(FATAL_ERROR "install() rules of the components ${cut_components}, which no package holds: "
                      "give each the COMPONENT runtime or integrations")
endif()

# The changelog's newest entry names the version being packaged.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog cut_changelog_top LIMIT_COUNT 1)
if(NOT cut_changelog_top MATCHES "^cutfilter \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with '${cut_changelog_top}', "
                      "not an entry for version ${PROJECT_VERSION}")
endif()

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  set(docdir ${CMAKE_INSTALL_DATADIR}/doc/${cut_package_${component}})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${docdir} COMPONENT ${component})
  cut_install_gzipped(${PROJECT_SOURCE_DIR}/packaging/changelog DESTINATION ${docdir}
                      COMPONENT ${component})
endforeach()

# The maintainer address is a placeholder until the project has a list of its own.
set(CPACK_PACKAGE_VENDOR "cutfilter developers")
set(CPACK_PACKAGE_CONTACT "cutfilter developers <cutfilter-devel@lists.cutfilter.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The binaries are i386 whatever machine builds them; the dependencies that
# dpkg-shlibdeps finds (libpng16-16, libstdc++6, libc6, ...) then name i386
# packages, since a package's Depends are of its own architecture.
#
# Other architectures' packages (the integrations, an amd64 GIMP plug-in)
# depend on cutfilter for the cutconv program, which any architecture can
# run: hence Multi-Arch: foreign, without which their Depends would want a
# cutfilter of their own architecture. This CPack writes no Multi-Arch field
# of its own; the field rides on the Source field's line.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${cut_package_runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_ARCHITECTURE i386)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SOURCE "cutfilter\nMulti-Arch: foreign")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "CUT image filter module and the cutconv command-line host
cutfilter reads and writes CUT images (8 bits per pixel, run-length encoded
lines) with their PAL palette companions. cutconv inspects CUT files, decodes
them to PNG, encodes PNG images as CUT and rotates PNG images with the bitmap
kernel.")

set(CPACK_DEBIAN_INTEGRATIONS_PACKAGE_NAME ${cut_package_integrations})
set(CPACK_DEBIAN_INTEGRATIONS_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_INTEGRATIONS_PACKAGE_SOURCE cutfilter)
set(CPACK_DEBIAN_INTEGRATIONS_PACKAGE_DEPENDS "cutfilter (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_INTEGRATIONS_DESCRIPTION "CUT images in GraphicsMagick and the desktop
The delegate through which GraphicsMagick writes CUT images with their PAL
files by running cutconv (added to GraphicsMagick's delegates.mgk, which the
package diverts and makes anew whenever GraphicsMagick brings a new one), the
shared-mime-info entry that names the CUT and PAL types, and a rule for
file(1) that recognises CUT images.")
# postinst and prerm divert GraphicsMagick's delegates.mgk and restore it; the
# file triggers make it anew when GraphicsMagick's package changes.
if(CUT_INTEGRATIONS_CONTROL_DIR)
  set(CPACK_DEBIAN_INTEGRATIONS_PACKAGE_CONTROL_EXTRA
      ${CUT_INTEGRATIONS_CONTROL_DIR}/postinst ${CUT_INTEGRATIONS_CONTROL_DIR}/prerm
      ${CUT_INTEGRATIONS_CONTROL_DIR}/triggers)
  set(CPACK_DEBIAN_INTEGRATIONS_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
