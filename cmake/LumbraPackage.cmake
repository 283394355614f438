# Debian package of the Qt plugin with the host player library and the Qt
# extensions it needs (the install component "lumbra"):
#   cpack -G DEB --config <build>/CPackConfig.cmake
set(CPACK_PACKAGE_NAME "liblumbramediaplayer")
set(CPACK_PACKAGE_VENDOR "vantrel")
set(CPACK_PACKAGE_CONTACT "vantrel developers <vantrel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Qt 5 media service plugin playing through GStreamer")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# A system package: under Qt's own prefix, whatever the build's install prefix.
set(CPACK_PACKAGING_INSTALL_PREFIX "${LUMBRA_QT_PREFIX}")
set(CPACK_GENERATOR "DEB")
set(CPACK_COMPONENTS_ALL lumbra)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_LUMBRA_PACKAGE_NAME "liblumbramediaplayer")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "libs")
# Library dependencies from the binaries; the libraries of the package itself
# are found in the build tree. GStreamer's elements, which our session loads
# at run time, are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${PROJECT_BINARY_DIR}/platform/zorbel;${PROJECT_BINARY_DIR}/platform/qtmediaext")
if(VANTREL_PLAYER_SESSION STREQUAL "host")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
endif()
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)
