# What every installed tree carries besides the programs, and the Debian
# packages CPack makes of it (cpack -G DEB, after the build). Included last,
# once every install() rule is known.
#
# One Debian package per install component:
#   runtime       cutfilter               i386  the module, libcutplatform, cutconv,
#                                         or amd64 (from the x86-64 build)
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
set(cut_package_library libcutfilter0)
set(cut_package_library-dev libcutfilter-dev)
set(cut_package_python python3-cutfilter)
set(cut_package_qt5 cutfilter-qt5)
get_cmake_property(cut_components COMPONENTS)
set(CPACK_COMPONENTS_ALL runtime)
foreach(component integrations library library-dev python qt5)
  if(component IN_LIST cut_components)
    list(APPEND CPACK_COMPONENTS_ALL ${component})
  endif()
endforeach()
# A file of no package's component would be installed by cmake --install
# and silently missing from every package.
list(REMOVE_ITEM cut_components ${CPACK_COMPONENTS_ALL})
if(cut_components)
  message(FATAL_ERROR "install() rules of the components ${cut_components}, which no package holds: "
                      "give each the COMPONENT runtime, integrations, library, library-dev, python or qt5")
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

# The package's architecture is the binaries': i386 from the 32-bit build,
# for 32-bit hosts of the module, amd64 from the x86-64 build, cutconv's
# native package on amd64 machines. The dependencies that dpkg-shlibdeps
# finds (libpng16-16, libstdc++6, libc6, ...) then name packages of the same
# architecture, since a package's Depends are of its own architecture.
#
# Other architectures' packages (the integrations, the GIMP plug-in) depend
# on cutfilter for the cutconv program, which any architecture can run:
# hence Multi-Arch: foreign, with which either build's cutfilter meets
# their Depends. This CPack writes no Multi-Arch field of its own; the
# field rides on the Source field's line.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(cut_package_architecture amd64)
else()
  set(cut_package_architecture i386)
endif()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${cut_package_runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_ARCHITECTURE ${cut_package_architecture})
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

# The public C library, named after its SONAME as Debian names libraries.
# It finds the platform layer in cutfilter's private folder; dpkg-shlibdeps
# cannot see that library of the package beside it, so the dependencies
# are named here. The loader's cache is refreshed by the ldconfig trigger.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${cut_package_library})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_ARCHITECTURE ${cut_package_architecture})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SOURCE cutfilter)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "cutfilter (= ${PROJECT_VERSION}), libstdc++6, libgcc-s1, libc6")
# CPack makes shlibs files for every package or none; this one's is ours.
configure_file(${PROJECT_SOURCE_DIR}/packaging/library/shlibs.in ${CMAKE_BINARY_DIR}/packaging/library/shlibs @ONLY)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/library/triggers ${CMAKE_BINARY_DIR}/packaging/library/shlibs)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "CUT images for any program: the cutfilter C library
libcutfilter reads and writes CUT images (8 bits per pixel, run-length encoded
lines) with their PAL palettes, streaming, from paths, memory or callbacks.")
set(CPACK_DEBIAN_LIBRARY-DEV_PACKAGE_NAME ${cut_package_library-dev})
set(CPACK_DEBIAN_LIBRARY-DEV_PACKAGE_ARCHITECTURE ${cut_package_architecture})
set(CPACK_DEBIAN_LIBRARY-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBRARY-DEV_PACKAGE_SOURCE cutfilter)
set(CPACK_DEBIAN_LIBRARY-DEV_PACKAGE_DEPENDS "${cut_package_library} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_LIBRARY-DEV_DESCRIPTION "CUT images for any program: the cutfilter C library's header
cutfilter.h, the link to the library and cutfilter.pc for pkg-config.")

# The Python package is Python over the C library of libcutfilter0
# (loaded by its SONAME), so it serves either architecture's Python.
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${cut_package_python})
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SOURCE cutfilter)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "${cut_package_library} (= ${PROJECT_VERSION}), python3 (>= 3.9), python3-cffi, python3-numpy")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-pil")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-distributed")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "CUT images in Python: numpy, Pillow and Dask
The cutfilter package reads and writes CUT images with their PAL palettes as
numpy arrays, registers a Pillow plugin (Image.open and Image.save of CUT
files), and runs cutconv's decode and encode over a Dask cluster.")

set(CPACK_DEBIAN_QT5_PACKAGE_NAME ${cut_package_qt5})
set(CPACK_DEBIAN_QT5_PACKAGE_ARCHITECTURE ${cut_package_architecture})
set(CPACK_DEBIAN_QT5_PACKAGE_SOURCE cutfilter)
# dpkg-shlibdeps cannot see libcutfilter.so.0 of the package beside it
# either, so this package names what its plugin links.
set(CPACK_DEBIAN_QT5_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_QT5_PACKAGE_DEPENDS
    "${cut_package_library} (= ${PROJECT_VERSION}), libqt5gui5 (>= 5.15), libqt5core5a (>= 5.15), libstdc++6, libc6")
# The image/x-cut type its desktop entries open.
set(CPACK_DEBIAN_QT5_PACKAGE_RECOMMENDS "${cut_package_integrations} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_QT5_DESCRIPTION "CUT images in Qt 5 applications
An image-format plugin through which QImageReader and QImageWriter, and so
Gwenview, KolourPaint and the desktop's thumbnailer, read and write CUT images
with their PAL palettes; Gwenview and KolourPaint, where installed, are
registered to open CUT files.")
