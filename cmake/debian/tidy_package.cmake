# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staging folder of the Debian
# package, after the installation and before the package is made.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file ${staged})
  if(file MATCHES "/usr/bin/[^/]+$" OR file MATCHES "/dist-packages/.+\\.so$")
    # As dh_strip does: no symbols nor the compilers' notes (the programs and
    # the Python module).
    execute_process(COMMAND ${CPACK_VERTAN_STRIP} --remove-section=.comment --remove-section=.note
                      --strip-unneeded ${file}
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot strip ${file}")
    endif()
  elseif(file MATCHES "/usr/share/doc/vertan/LICENSE$")
    file(REMOVE ${file})
  endif()
endforeach()
