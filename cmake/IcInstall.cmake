# Installs the XML library for other projects: headers under include/xml and
# include/rtl, the static libraries, a CMake package (find_package(IcXML),
# target IcXML::icxml) and a pkg-config file (icxml.pc).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(IC_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/IcXML)

foreach(lib rtl icxml)
  target_include_directories(${lib} PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()

install(TARGETS rtl icxml EXPORT IcXMLTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/xml/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/xml
  FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/rtl/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rtl
  FILES_MATCHING PATTERN "*.h")
install(EXPORT IcXMLTargets NAMESPACE IcXML:: DESTINATION ${IC_INSTALL_CMAKEDIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/IcXMLConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/IcXMLConfig.cmake INSTALL_DESTINATION ${IC_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/IcXMLConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/IcXMLConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/IcXMLConfigVersion.cmake
  DESTINATION ${IC_INSTALL_CMAKEDIR})

if(WIN32)
  set(IC_PC_LIBS "-lwininet")
  set(IC_PC_REQUIRES "")
else()
  set(IC_PC_LIBS "")
  set(IC_PC_REQUIRES "libcurl")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/icxml.pc.in ${CMAKE_CURRENT_BINARY_DIR}/icxml.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/icxml.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
