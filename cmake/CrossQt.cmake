# The target's Qt 5 in a cross build. Its libraries and CMake packages come
# from the arm64 sysroot, but its code generators are arm64 programs that the
# build machine cannot run: moc, rcc and uic are taken from the build machine's
# own Qt, which must be the same version. qmake only answers where the target
# Qt keeps its plugins and its prefix; a wrapper around the build machine's
# qmake gives the target's answers.
if(NOT VANTREL_ARM64_SYSROOT)
  message(FATAL_ERROR "Cross build of the Qt plugin: configure with cmake/toolchains/aarch64-linux-gnu.cmake, "
                      "whose arm64 sysroot holds the target's Qt")
endif()
find_program(VANTREL_HOST_QMAKE NAMES qmake-qt5 qmake NO_CMAKE_FIND_ROOT_PATH)
if(NOT VANTREL_HOST_QMAKE)
  message(FATAL_ERROR "Cross build of the Qt plugin: the build machine's Qt 5 (qmake, moc, rcc, uic) is missing")
endif()
execute_process(COMMAND ${VANTREL_HOST_QMAKE} -query QT_HOST_BINS OUTPUT_VARIABLE _host_bins
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc1)
execute_process(COMMAND ${VANTREL_HOST_QMAKE} -query QT_VERSION OUTPUT_VARIABLE _host_qt_version
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc2)
if(NOT _rc1 EQUAL 0 OR NOT _rc2 EQUAL 0)
  message(FATAL_ERROR "${VANTREL_HOST_QMAKE} -query failed")
endif()

# Defined before Qt's packages are read, which then keep them.
foreach(tool moc rcc uic qmake)
  if(NOT EXISTS ${_host_bins}/${tool})
    message(FATAL_ERROR "Cross build of the Qt plugin: the build machine's ${_host_bins}/${tool} is missing")
  endif()
  add_executable(Qt5::${tool} IMPORTED GLOBAL)
  set_target_properties(Qt5::${tool} PROPERTIES IMPORTED_LOCATION ${_host_bins}/${tool})
endforeach()

# The target's plugin directory, from where its own platform plugins lie.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui)
if(NOT Qt5Core_VERSION VERSION_EQUAL _host_qt_version)
  message(FATAL_ERROR "Cross build of the Qt plugin: the target's Qt is ${Qt5Core_VERSION}, the build "
                      "machine's code generators are Qt ${_host_qt_version}; they must be the same version")
endif()
get_target_property(_offscreen Qt5::QOffscreenIntegrationPlugin IMPORTED_LOCATION_RELEASE)
get_filename_component(_target_plugins ${_offscreen} DIRECTORY)
get_filename_component(_target_plugins ${_target_plugins} DIRECTORY)
file(RELATIVE_PATH _target_plugins ${VANTREL_ARM64_SYSROOT}/usr ${_target_plugins})
set(VANTREL_TARGET_QT_PLUGINS ${VANTREL_ARM64_SYSROOT}/usr/${_target_plugins} CACHE INTERNAL
    "The target Qt's plugin directory inside the sysroot")

file(WRITE ${PROJECT_BINARY_DIR}/target-qt.conf "[Paths]\nPrefix=/usr\nPlugins=${_target_plugins}\n")
file(WRITE ${PROJECT_BINARY_DIR}/target-qmake
     "#!/bin/sh\nexec '${_host_bins}/qmake' \"$@\" -qtconf '${PROJECT_BINARY_DIR}/target-qt.conf'\n")
file(CHMOD ${PROJECT_BINARY_DIR}/target-qmake PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set_target_properties(Qt5::qmake PROPERTIES IMPORTED_LOCATION ${PROJECT_BINARY_DIR}/target-qmake)
