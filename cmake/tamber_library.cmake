# The tamber library as callers get it: one shared library (libtamber.so.1) and one static
# archive (libtamber.a), both made of the objects of the internal link units, so a program
# links with -ltamber alone. The internal units stay as they are for the programs and tests,
# which link them statically and may reach helpers the library does not export.

include(GNUInstallDirs)
# Found again here: the units' own folders found them in a scope this folder does not see.
find_package(LibXml2 REQUIRED)
find_package(ODBC REQUIRED)

set(KV_LIBRARY_UNITS kvplatform kvbase kvstore kvdb kvpersist kvdataobject)
set(KV_LIBRARY_OBJECTS)
foreach(unit IN LISTS KV_LIBRARY_UNITS)
  list(APPEND KV_LIBRARY_OBJECTS $<TARGET_OBJECTS:${unit}>)
endforeach()

# The headers a caller includes, installed under include/tamber/ in their folders. Each
# includes its neighbours by paths relative to itself, so the installed tree needs no other
# include folder; the C++-only headers and the tool's helpers stay inside.
set(TAMBER_PUBLIC_HEADERS
  util/api.h util/vector.h util/strings.h util/conversions.h util/mempool.h util/lock.h
  logging/log.h logging/last_error.h logging/log_callback.h
  store/change_notify.h store/column_defn.h store/criteria.h store/custom_view.h
  store/datetime.h store/dictionary_loader.h store/hash_table.h store/result_data.h
  store/row_object.h store/row_progress.h store/row_render.h store/sequence_generator.h store/table_data.h
  store/value_refusal.h
  store/table_xml.h store/xml_tag_tree.h
  db/conn_params.h db/connection_pool.h db/data_source_map.h db/odbc_dsn.h db/odbc_provider.h
  db/provider.h db/providers.h db/result_set.h db/select_query.h db/sqlgen.h db/statements.h
  db/string_buffer.h
  persist/generic_statements.h persist/query_shortcuts.h persist/stored_query.h
  persist/table_load.h persist/table_save.h persist/tamber_init.h
  dataobject/clone.h dataobject/data_object.h dataobject/data_object_print.h
  dataobject/data_object_read.h dataobject/data_object_save.h dataobject/index_table.h
  dataobject/key_string.h dataobject/merge.h dataobject/personality_defn.h
  dataobject/personality_file.h dataobject/personality_read.h dataobject/row_collection.h
  dataobject/row_unit.h dataobject/save_order.h
  tamber/tamber.h)

add_library(tamber_shared SHARED ${KV_LIBRARY_OBJECTS})
add_library(tamber_static STATIC ${KV_LIBRARY_OBJECTS})
foreach(lib tamber_shared tamber_static)
  set_target_properties(${lib} PROPERTIES OUTPUT_NAME tamber EXPORT_NAME tamber)
  target_include_directories(${lib} INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()
if(WIN32)
  # tamber.dll with its import library libtamber.dll.a; the library's objects are compiled
  # with TAMBER_BUILDING_DLL, so TAMBER_API exports exactly what the headers declare.
  # The compiler's runtime goes inside (cmake/toolchain-mingw32.cmake), so the DLL needs only
  # what every Windows has.
  foreach(unit IN LISTS KV_LIBRARY_UNITS)
    target_compile_definitions(${unit} PRIVATE TAMBER_BUILDING_DLL)
  endforeach()
  set_target_properties(tamber_shared PROPERTIES PREFIX "" VERSION ${PROJECT_VERSION})
  target_link_libraries(tamber_shared PRIVATE PkgConfig::APR LibXml2::LibXml2 ODBC::ODBC odbccp32
    Threads::Threads)
  target_link_options(tamber_shared PRIVATE LINKER:--no-undefined)
  # A program that uses the DLL imports its data (the gv_ globals) as such.
  target_compile_definitions(tamber_shared INTERFACE TAMBER_DLL)
  target_link_libraries(tamber_static INTERFACE apr-1 xml2 odbc32 odbccp32 ws2_32 mswsock
    rpcrt4 Threads::Threads)
else()
  set_target_properties(tamber_shared PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  # The shared library names every library it needs, C++ runtime included, and refuses to
  # link with a symbol left for the program to supply.
  target_link_libraries(tamber_shared PRIVATE PkgConfig::APR LibXml2::LibXml2 ODBC::ODBC odbcinst
    Threads::Threads)
  target_link_options(tamber_shared PRIVATE LINKER:--as-needed
    LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/tamber.map)
  set_property(TARGET tamber_shared APPEND PROPERTY LINK_DEPENDS
    ${PROJECT_SOURCE_DIR}/cmake/tamber.map)
  # (A sanitizer's runtime may be left for the program to bring, as clang's static one is.)
  if(NOT (KV_SANITIZE OR KV_SANITIZE_THREAD OR KV_BUILD_FUZZ))
    target_link_options(tamber_shared PRIVATE LINKER:--no-undefined)
  endif()
  # A program linked with the archive needs the same libraries; plain names, so that the
  # installed package files do not depend on how this build found them.
  target_link_libraries(tamber_static INTERFACE apr-1 xml2 odbc odbcinst Threads::Threads
    stdc++ m)
endif()
set_target_properties(tamber_static PROPERTIES EXPORT_NAME tamber_static)

# Under the name find_package gives, for a parent project that adds this tree as a subproject.
add_library(Tamber::tamber ALIAS tamber_shared)
add_library(Tamber::tamber_static ALIAS tamber_static)
