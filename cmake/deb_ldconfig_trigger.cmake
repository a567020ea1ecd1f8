# Run by CPack after it has made the Debian packages (CPACK_POST_BUILD_SCRIPTS).
#
# CPack gives every package with a shared library under /usr/lib a postinst and a postrm that
# call ldconfig, and has no switch to leave them out. libtamber1 refreshes the linker's cache
# through dpkg's ldconfig trigger instead (tamber_packaging.cmake), as Debian asks, so the two
# scripts are taken out of the built package again. Fails when a script holds more than the
# ldconfig call, so that nothing of our own is ever dropped.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "/libtamber1_[^/]*\\.deb$")
    continue()
  endif()
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot unpack ${package}")
  endif()
  foreach(script postinst postrm)
    set(path ${tree}/DEBIAN/${script})
    if(NOT EXISTS ${path})
      continue()
    endif()
    file(STRINGS ${path} lines)
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^(#!/bin/sh|set -e|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|[ \t]*ldconfig|fi|)$")
        message(FATAL_ERROR "${package}: ${script} holds more than CPack's ldconfig call: ${line}")
      endif()
    endforeach()
    file(REMOVE ${path})
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${package}
                  OUTPUT_QUIET RESULT_VARIABLE failed)
  file(REMOVE_RECURSE ${tree})
  if(failed)
    message(FATAL_ERROR "cannot pack ${package} again")
  endif()
endforeach()
