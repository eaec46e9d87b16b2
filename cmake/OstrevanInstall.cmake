# What `cmake --install` puts in the prefix, the CMake package and pkg-config
# file that find the library there, and the ZIP bundle that `package` makes.
#
#   Linux     lib/libostrevan.so.1 (and its links), lib/libostrevan_codec.a,
#             include/ostrevan.h, include/ostrevan/packed_stream.h,
#             lib/pkgconfig/ostrevan.pc, lib/cmake/Ostrevan/,
#             share/doc/ostrevan/ (README, docs/, LICENSE, examples, hosts)
#   Windows   bin/libostrevan-1.dll, lib/libostrevan-1.dll.a (MinGW),
#             lib/libostrevan-1.lib (MSVC), lib/libostrevan-1.def,
#             bin/Ostrevan.dll, bin/ostrevan.exe (64-bit only: the command),
#             lib/libOstrevan.dll.a, lib/Ostrevan.lib,
#             lib/Ostrevan.def, include/ostrevan.h, lib/cmake/Ostrevan/,
#             HOSTS.md (the hosts' page in place of the developer README),
#             LICENSE, examples/, hosts/ (the bindings for other languages)
#
# Everything is in one component, so that the bundle holds exactly this.
include(CMakePackageConfigHelpers)

set(ostrevan_component Ostrevan)
set(ostrevan_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Ostrevan)
set(ostrevan_examples examples/load_by_name.c examples/linked_host.c examples/checked_host.c
    examples/ctypes_host.py)

install(TARGETS ostrevan ostrevan_1 EXPORT OstrevanTargets COMPONENT ${ostrevan_component}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/ostrevan.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT ${ostrevan_component})

if(WIN32)
  install(FILES ${OSTREVAN_MODULE_DEFINITION} DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME Ostrevan.def
          COMPONENT ${ostrevan_component})
  install(FILES ${OSTREVAN_C_INTERFACE_DEFINITION} DESTINATION ${CMAKE_INSTALL_LIBDIR}
          COMPONENT ${ostrevan_component})
  # The import libraries in MSVC's format, beside MinGW's.
  install(FILES $<TARGET_LINKER_FILE_DIR:ostrevan>/Ostrevan.lib $<TARGET_LINKER_FILE_DIR:ostrevan_1>/libostrevan-1.lib
          DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${ostrevan_component})
  set(ostrevan_examples_dir examples)
  set(ostrevan_hosts_parent .)
else()
  # The C++ API: the static codec and its header, which users include as
  # <ostrevan/codec.h>; it needs nothing but the standard library.
  set_target_properties(ostrevan_codec PROPERTIES EXPORT_NAME codec)
  target_include_directories(ostrevan_codec INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  install(TARGETS ostrevan_codec EXPORT OstrevanTargets COMPONENT ${ostrevan_component}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES include/ostrevan/codec.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ostrevan
          COMPONENT ${ostrevan_component})

  # The .pc file finds the prefix from where it lies, so that a prefix can be
  # installed anywhere (cmake --install --prefix) or moved.
  set(pkgconfig_to_prefix "")
  string(REPLACE "/" ";" pkgconfig_dir_parts "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  foreach(part IN LISTS pkgconfig_dir_parts)
    string(APPEND pkgconfig_to_prefix "/..")
  endforeach()
  configure_file(cmake/ostrevan.pc.in ${PROJECT_BINARY_DIR}/ostrevan.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/ostrevan.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT ${ostrevan_component})
  set(ostrevan_doc_dir ${CMAKE_INSTALL_DOCDIR})
  set(ostrevan_examples_dir ${CMAKE_INSTALL_DOCDIR}/examples)
  set(ostrevan_hosts_parent ${CMAKE_INSTALL_DOCDIR})
endif()

if(WIN32)
  install(FILES docs/HOSTS.md LICENSE DESTINATION . COMPONENT ${ostrevan_component})
else()
  install(FILES README.md LICENSE DESTINATION ${ostrevan_doc_dir} COMPONENT ${ostrevan_component})
  install(DIRECTORY docs/ DESTINATION ${ostrevan_doc_dir}/docs COMPONENT ${ostrevan_component})
endif()
install(FILES ${ostrevan_examples} DESTINATION ${ostrevan_examples_dir} COMPONENT ${ostrevan_component})
# The bindings for other languages, the folder as it is, for hosts to copy.
install(DIRECTORY hosts DESTINATION ${ostrevan_hosts_parent} COMPONENT ${ostrevan_component})

install(EXPORT OstrevanTargets NAMESPACE Ostrevan:: DESTINATION ${ostrevan_package_dir}
        COMPONENT ${ostrevan_component})
configure_package_config_file(cmake/OstrevanConfig.cmake.in ${PROJECT_BINARY_DIR}/OstrevanConfig.cmake
                              INSTALL_DESTINATION ${ostrevan_package_dir})
# The version file also refuses a package built for another pointer width.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OstrevanConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OstrevanConfig.cmake ${PROJECT_BINARY_DIR}/OstrevanConfigVersion.cmake
        DESTINATION ${ostrevan_package_dir} COMPONENT ${ostrevan_component})

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Ostrevan)
set(CPACK_PACKAGE_VENDOR "The Ostrevan developers")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/docs/HOSTS.md)
set(CPACK_COMPONENTS_ALL ${ostrevan_component})
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
include(CPack)
