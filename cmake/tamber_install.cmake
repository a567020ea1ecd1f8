# What `cmake --install` puts in place, in three components that the Debian packages follow:
#   tools    the three programs and their manual pages            (kvagent-tools)
#   runtime  libtamber.so.1                                       (libtamber1)
#   dev      headers, libtamber.a, libtamber.so, CMake and pkg-config files (libtamber-dev)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KV_PROGRAMS kvprereqhandler)
foreach(program kvreg tamber)
  if(TARGET ${program})
    list(APPEND KV_PROGRAMS ${program})
  endif()
endforeach()
install(TARGETS ${KV_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
# Manual pages go in compressed, as man reads them and Debian's policy asks.
set(KV_MAN_PAGES)
foreach(page tamber.1 kvreg.1 kvprereqhandler.8)
  if(NOT WIN32 AND EXISTS ${PROJECT_SOURCE_DIR}/man/${page})
    set(compressed ${PROJECT_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/man/${page} > ${compressed}
      DEPENDS ${PROJECT_SOURCE_DIR}/man/${page} VERBATIM)
    list(APPEND KV_MAN_PAGES ${compressed})
    string(REGEX REPLACE ".*\\." "" section ${page})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT tools)
  endif()
endforeach()
add_custom_target(man_pages ALL DEPENDS ${KV_MAN_PAGES})

if(NOT TARGET tamber_shared)
  return()
endif()

install(TARGETS tamber_shared EXPORT TamberTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
install(TARGETS tamber_static EXPORT TamberTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
foreach(header IN LISTS TAMBER_PUBLIC_HEADERS)
  get_filename_component(folder ${header} DIRECTORY)
  # The umbrella header sits at the top of include/tamber/, the others in their folders.
  if(folder STREQUAL "tamber")
    set(folder "")
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tamber/${folder} COMPONENT dev)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/include/tamber/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tamber COMPONENT dev)

set(KV_CMAKE_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tamber)
install(EXPORT TamberTargets NAMESPACE Tamber:: DESTINATION ${KV_CMAKE_CONFIG_DIR} COMPONENT dev)
configure_package_config_file(cmake/TamberConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TamberConfig.cmake INSTALL_DESTINATION ${KV_CMAKE_CONFIG_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TamberConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TamberConfig.cmake ${PROJECT_BINARY_DIR}/TamberConfigVersion.cmake
        DESTINATION ${KV_CMAKE_CONFIG_DIR} COMPONENT dev)

# pkg-config files hold absolute paths, and `cmake --install --prefix P` decides the prefix
# only at install time: the file is written then, from the prefix the install runs with.
set(KV_PC_TEMPLATE ${PROJECT_SOURCE_DIR}/cmake/tamber.pc.in)
set(KV_PC_FILE ${PROJECT_BINARY_DIR}/install-time/tamber.pc)
install(CODE "
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(KV_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(KV_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  configure_file(\"${KV_PC_TEMPLATE}\" \"${KV_PC_FILE}\" @ONLY)
" COMPONENT dev)
install(FILES ${KV_PC_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
