# Debian packages made by CPack from the install components (cmake/tamber_install.cmake):
#   kvagent-tools  the three programs and their manual pages
#   libtamber1     the shared library
#   libtamber-dev  headers, static library, CMake and pkg-config files
# Built with `cpack -G DEB` in a build configured with -DCMAKE_INSTALL_PREFIX=/usr (so that the
# libraries go to the multiarch folder); scripts/test-install builds and checks them.

set(KV_MAINTAINER "kvagent maintainers <kvagent@velmora.example>")
set(KV_DEB_CHANGELOG_DATE "Sun, 13 Dec 2026 00:00:00 +0000")

# Each package carries the copyright file and changelog Debian's policy asks for, in
# /usr/share/doc/<package>/. Both are made here from LICENSE; the changelog is compressed
# without a time stamp, so the packages come out the same from the same sources.
set(KV_DEB_DOC_DIR ${PROJECT_BINARY_DIR}/debian-doc)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE KV_LICENSE_TEXT)
string(REGEX REPLACE "^MIT License\n\nCopyright[^\n]*\n\n" "" KV_LICENSE_BODY "${KV_LICENSE_TEXT}")
string(REGEX REPLACE "\n\n" "\n.\n" KV_LICENSE_BODY "${KV_LICENSE_BODY}")
string(REGEX REPLACE "\n$" "" KV_LICENSE_BODY "${KV_LICENSE_BODY}")
string(REGEX REPLACE "\n" "\n " KV_LICENSE_BODY " ${KV_LICENSE_BODY}")
file(WRITE ${KV_DEB_DOC_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: kvagent

Files: *
Copyright: 2026 Velmora
License: Expat
${KV_LICENSE_BODY}
")
file(WRITE ${KV_DEB_DOC_DIR}/changelog
"kvagent (${PROJECT_VERSION}) stable; urgency=medium

  * Release ${PROJECT_VERSION}; see CHANGELOG.md in the sources.

 -- ${KV_MAINTAINER}  ${KV_DEB_CHANGELOG_DATE}
")
execute_process(COMMAND gzip -9nf ${KV_DEB_DOC_DIR}/changelog)
foreach(component_package tools:kvagent-tools runtime:libtamber1 dev:libtamber-dev)
  string(REPLACE ":" ";" pair ${component_package})
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${KV_DEB_DOC_DIR}/copyright ${KV_DEB_DOC_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvagent)
set(CPACK_PACKAGE_VENDOR Velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KV_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tools runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies on the Debian runtime packages come from the binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME kvagent-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION admin)
# The data store's default database is SQLite through its ODBC driver.
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS libsqliteodbc)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
"programs of the kvagent device-management agent
kvprereqhandler switches the user's access to Windows Update on or off
through group-policy registry values and keeps a rotating log; kvreg looks
at and changes the agent's registry store as reg.exe does; tamber runs the
agent's data-store library on a data folder from the command line.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtamber1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS libsqliteodbc)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The dynamic linker's cache is refreshed by dpkg's trigger, once per run, as Debian asks.
file(WRITE ${KV_DEB_DOC_DIR}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${KV_DEB_DOC_DIR}/triggers)
# CPack would call ldconfig from maintainer scripts as well; they come out of the package again.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_ldconfig_trigger.cmake)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"data-store library of the kvagent device-management agent
tamber holds tables described by an XML data dictionary in memory, selects
rows with a small criteria language, persists them through ODBC to SQLite,
PostgreSQL, MariaDB or Firebird, and reads related rows as data objects.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtamber-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# The static library needs the development files of what it links.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "libtamber1 (= ${PROJECT_VERSION}), libapr1-dev, libxml2-dev, unixodbc-dev")
set(CPACK_COMPONENT_DEV_DESCRIPTION
"data-store library of the kvagent agent - development files
tamber holds tables described by an XML data dictionary in memory, selects
rows with a small criteria language and persists them through ODBC.

This package holds the C headers, the static library and the CMake and
pkg-config files for building programs against libtamber.")

include(CPack)
