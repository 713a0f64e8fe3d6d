# SPDX-License-Identifier: GPL-3.0-or-later
# Installation and the Debian package.
#
#   cmake --install build --prefix P   P/bin/vertan, P/bin/vertan-sim,
#                                      P/share/vertan/ (catalogue, help file),
#                                      P/share/man/man1/ (man pages),
#                                      P/share/bash-completion/completions/,
#                                      P/share/doc/vertan/ (README, changelog,
#                                      copyright, licence)
#                                      P/lib/python3/dist-packages/ (the
#                                      Python module, where it is built)
#   (cd build && cpack -G DEB)         vertan_VERSION_ARCH.deb and, with the
#                                      module, python3-vertan_VERSION_ARCH.deb
#
# Two components, one Debian package each: "vertan" (the programs, their
# data, man pages, completion and documentation) and "python" (the module
# and its package's documentation). pip builds the module alone with the
# same rules (setup.py installs the "python" component and takes the
# module's folder of it).
#
# The program finds its data at ../share/vertan from the folder that holds it
# (src/chips/data_files.cpp), so the two folders below go together.

set(VERTAN_INSTALL_BIN bin)
set(VERTAN_INSTALL_DATA share/vertan)
set(VERTAN_INSTALL_MAN share/man/man1)
set(VERTAN_INSTALL_DOC share/doc/vertan)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME vertan)

# Folders in the package get the usual rwxr-xr-x whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS vertan RUNTIME DESTINATION ${VERTAN_INSTALL_BIN})
if(TARGET vertan-sim)
  install(TARGETS vertan-sim RUNTIME DESTINATION ${VERTAN_INSTALL_BIN})
endif()

install(FILES data/prgplus.lst data/schf.lst data/prghelp.HLP DESTINATION ${VERTAN_INSTALL_DATA})

# The bash completion, where bash-completion loads it from when the program
# is first completed; one file serves both programs.
set(VERTAN_INSTALL_COMPLETION share/bash-completion/completions)
foreach(program vertan vertan-sim)
  install(FILES completion/vertan.bash DESTINATION ${VERTAN_INSTALL_COMPLETION} RENAME ${program})
endforeach()

# Man pages and the documentation go out compressed (gzip -9n, as man-db
# and Debian policy want them); the built copies are in the build folder.
function(vertan_compressed source folder out)
  get_filename_component(name ${source} NAME)
  set(built ${CMAKE_BINARY_DIR}/${folder}/${name}.gz)
  add_custom_command(OUTPUT ${built}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${CMAKE_BINARY_DIR}/${folder}/${name}
    COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/${folder}/${name}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(${out} ${built} PARENT_SCOPE)
endfunction()

set(VERTAN_MAN_BUILT)
foreach(page vertan.1 vertan-sim.1)
  vertan_compressed(${CMAKE_SOURCE_DIR}/man/${page} man built)
  list(APPEND VERTAN_MAN_BUILT ${built})
endforeach()
add_custom_target(vertan_man_pages ALL DEPENDS ${VERTAN_MAN_BUILT})
install(FILES ${VERTAN_MAN_BUILT} DESTINATION ${VERTAN_INSTALL_MAN})

# The changelog is kept in Debian's format (dpkg-parsechangelog reads it);
# its top entry is the version above.
vertan_compressed(${CMAKE_SOURCE_DIR}/README.md doc readme)
vertan_compressed(${CMAKE_SOURCE_DIR}/cmake/debian/changelog doc changelog)
add_custom_target(vertan_docs ALL DEPENDS ${readme} ${changelog})
install(FILES ${readme} ${changelog} LICENSE cmake/debian/copyright DESTINATION ${VERTAN_INSTALL_DOC})
# An example, for the administrator to copy into /etc/udev/rules.d/ where
# the adapter's driver does not take the low-latency request.
install(FILES examples/99-usb-serial-latency.rules DESTINATION ${VERTAN_INSTALL_DOC}/examples)

# The Python module, where it is built. Python finds a module of the
# system's packages under the prefix in lib/python3/dist-packages
# (/usr/lib/python3/dist-packages in the Debian package). The module is a
# package folder in the build tree (python/vertan/ of the build folder): it
# is installed whole, whatever files it holds, less the bytecode that
# importing it from the build tree leaves (Debian's python3 compiles its
# own when the package is installed). A module built outside that folder
# is installed as the one file it is.
set(VERTAN_PYTHON_DIR lib/python3/dist-packages CACHE STRING "Install folder of the Python module, under the prefix")
if(TARGET vertan_python)
  set(VERTAN_PYTHON_PACKAGE_DIR ${CMAKE_BINARY_DIR}/python/vertan)
  install(DIRECTORY ${VERTAN_PYTHON_PACKAGE_DIR} DESTINATION ${VERTAN_PYTHON_DIR} COMPONENT python OPTIONAL
    PATTERN __pycache__ EXCLUDE PATTERN "*.pyc" EXCLUDE)
  get_target_property(module_dir vertan_python LIBRARY_OUTPUT_DIRECTORY)
  if(NOT module_dir)
    set(module_dir ${CMAKE_BINARY_DIR}/python)
  endif()
  file(RELATIVE_PATH module_in_package ${VERTAN_PYTHON_PACKAGE_DIR} ${module_dir})
  if(module_in_package MATCHES "^\\.\\.")
    install(TARGETS vertan_python LIBRARY DESTINATION ${VERTAN_PYTHON_DIR} COMPONENT python)
  endif()
  # The python3-vertan package's own copyright and changelog, as every
  # Debian package has them.
  set(VERTAN_INSTALL_PYTHON_DOC share/doc/python3-vertan)
  install(FILES ${changelog} cmake/debian/copyright DESTINATION ${VERTAN_INSTALL_PYTHON_DOC} COMPONENT python)
  # The installation tests know where the module goes and what the build
  # tree holds of it.
  if(TARGET test_install)
    target_compile_definitions(test_install PRIVATE VERTAN_PYTHON_DIR="${VERTAN_PYTHON_DIR}"
      VERTAN_PYTHON_PACKAGE_DIR="${VERTAN_PYTHON_PACKAGE_DIR}" VERTAN_PYTHON_MODULE="$<TARGET_FILE:vertan_python>"
      VERTAN_PYTHON_RELEASE="${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}")
    add_dependencies(test_install vertan_python)
  endif()
endif()

# The Debian package. dpkg-shlibdeps (dpkg-dev) works out the library
# dependencies from the binaries; CLI11 and nlohmann-json are header-only and
# add none.
set(CPACK_PACKAGE_NAME vertan)
set(CPACK_PACKAGE_VENDOR "vertan developers")
set(VERTAN_MAINTAINER_DEFAULT "vertan developers <vertan@example.org>")
set(VERTAN_MAINTAINER "${VERTAN_MAINTAINER_DEFAULT}" CACHE STRING "Maintainer field of the Debian package: Name <address>")
# A build folder made before the default had an address is brought up to it.
if(VERTAN_MAINTAINER STREQUAL "vertan developers")
  set_property(CACHE VERTAN_MAINTAINER PROPERTY VALUE "${VERTAN_MAINTAINER_DEFAULT}")
endif()
if(NOT VERTAN_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(WARNING "VERTAN_MAINTAINER \"${VERTAN_MAINTAINER}\" is not \"Name <address>\": lintian rejects the package")
endif()
set(CPACK_PACKAGE_CONTACT "${VERTAN_MAINTAINER}")
# Each package's description begins with its own summary line (CPack would
# put CPACK_PACKAGE_DESCRIPTION_SUMMARY, one for all, before each).
set(VERTAN_DESCRIPTION
  "control program for the VERTAN device programmer\n\
vertan reads, programs, verifies, erases and checks EPROMs, flash chips,\n\
serial EEPROMs, static RAMs and microcontrollers in the VERTAN stand-alone\n\
device programmer on a serial line, from an 80x25 text screen in Russian or\n\
from the command line for scripts and production.\n\
.\n\
The package also holds vertan-sim, an emulator of the programmer unit on a\n\
pseudo-terminal, and a sample chip catalogue and help file.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The package's own tidying, after CPack has installed into its staging
# folder: the programs stripped as dh_strip does, and the GPL's text left out
# (Debian has it in /usr/share/common-licenses; the copyright file says so).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/debian/tidy_package.cmake)
set(CPACK_VERTAN_STRIP ${CMAKE_STRIP})
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# One package per component, each named here.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_VERTAN_PACKAGE_NAME vertan)
set(CPACK_DEBIAN_VERTAN_PACKAGE_RECOMMENDS man-db)
set(CPACK_COMPONENT_VERTAN_DESCRIPTION "${VERTAN_DESCRIPTION}")
if(TARGET vertan_python)
  set(CPACK_COMPONENTS_ALL vertan python)
  # The module reads the catalogue vertan installs (/usr/share/vertan) and
  # works the unit with the same code: vertan of the same build. It is built
  # for one python3 release (python/CMakeLists.txt).
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-vertan)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "vertan (= ${PROJECT_VERSION}), ${VERTAN_PYTHON_DEPENDS}")
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION
    "Python module for the VERTAN device programmer\n\
The module vertan drives VERTAN stand-alone device programmers on serial\n\
lines from Python 3: it reads, programs, verifies, erases and checks chips\n\
as the vertan command line does, several units at once from threads of one\n\
process.\n\
.\n\
It reads the chip catalogue of the vertan package.")
else()
  set(CPACK_COMPONENTS_ALL vertan)
endif()
include(CPack)
