# Finds a library of the target platform and its header in a sysroot, for the
# build options that link the platform's own library in place of ours:
#   vantrel_find_platform_library(<option> <sysroot variable> <cache prefix> <header> <names>...)
# sets <cache prefix>_LIBRARY and <cache prefix>_INCLUDE_DIR (cached) from
# SYSROOT/{usr/lib,lib}[/<multiarch>] and SYSROOT/usr/include, and stops the
# configuration with a message naming the option when either is missing.
function(vantrel_find_platform_library option sysroot_var prefix header)
  set(sysroot "${${sysroot_var}}")
  set(lib_dirs)
  foreach(dir usr/lib lib)
    list(APPEND lib_dirs ${sysroot}/${dir}/${CMAKE_LIBRARY_ARCHITECTURE} ${sysroot}/${dir})
  endforeach()
  find_library(${prefix}_LIBRARY NAMES ${ARGN} PATHS ${lib_dirs} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_path(${prefix}_INCLUDE_DIR ${header} PATHS ${sysroot}/usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT sysroot OR NOT ${prefix}_LIBRARY OR NOT ${prefix}_INCLUDE_DIR)
    list(GET ARGN 0 library)
    message(FATAL_ERROR "${option}=platform: no ${library} or ${header} under ${sysroot_var}='${sysroot}'")
  endif()
endfunction()
