# Debian packages: the Qt plugin with the host player library and the Qt
# extensions it needs (the install component "lumbra"), and vantrel with the
# host audio service and its codec module (the component "vantrel"):
#   cpack -G DEB --config <build>/CPackConfig.cmake
set(CPACK_PACKAGE_NAME "liblumbramediaplayer")
set(CPACK_PACKAGE_VENDOR "vantrel")
set(CPACK_PACKAGE_CONTACT "vantrel developers <vantrel@localhost>")
# The first line of each package's description; the rest is the component's own.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Host software of the media platform")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# A system package: under Qt's own prefix, whatever the build's install prefix.
set(CPACK_PACKAGING_INSTALL_PREFIX "${LUMBRA_QT_PREFIX}")
set(CPACK_GENERATOR "DEB")
set(CPACK_COMPONENTS_ALL lumbra)
if(TARGET vantrel)
  list(APPEND CPACK_COMPONENTS_ALL vantrel)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_LUMBRA_PACKAGE_NAME "liblumbramediaplayer")
set(CPACK_DEBIAN_VANTREL_PACKAGE_NAME "vantrel")
set(CPACK_DEBIAN_VANTREL_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_LUMBRA_DESCRIPTION "Qt 5 media service plugin playing through GStreamer.")
set(CPACK_DEBIAN_VANTREL_DESCRIPTION "vantrel, an exerciser of the audio service's decoders: it splits an audio file into codec frames with its own container readers, decodes them through the audio service (libavcodec on the host) and saves the PCM to a file or plays it on an ALSA track.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "libs")
# Library dependencies from the binaries; the libraries of the package itself
# are found in the build tree. GStreamer's elements, which our session loads
# at run time, are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${PROJECT_BINARY_DIR}/platform/zorbel;${PROJECT_BINARY_DIR}/platform/qtmediaext;${PROJECT_BINARY_DIR}/platform/audio")
if(VANTREL_PLAYER_SESSION STREQUAL "host")
  set(CPACK_DEBIAN_LUMBRA_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
endif()
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)
