# Installation beyond the executable (src/CMakeLists.txt installs vidprobe in
# bin/): the manual pages vidprobe(1) and vidprobe-virtual(1), the virtual camera's preload library with
# its launcher vidprobe-virtual, and the Debian package built by CPack
# (`cpack -G DEB` or the `package` target in the build tree).
include(GNUInstallDirs)

# The preload library is for the launcher alone, so it lives in a private
# folder off the linker's search path: the multiarch library folder's own
# subfolder, as Debian keeps such libraries (fakeroot's, for one). That also
# keeps CPack from adding ldconfig maintainer scripts for it.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(vidprobe_private_libdir_default "lib/${CMAKE_LIBRARY_ARCHITECTURE}/vidprobe")
else()
  set(vidprobe_private_libdir_default "lib/vidprobe")
endif()
set(VIDPROBE_INSTALL_PRIVATE_LIBDIR "${vidprobe_private_libdir_default}" CACHE STRING
    "Folder, relative to the install prefix, of the virtual camera's preload library")
set(VIDPROBE_PACKAGE_MAINTAINER "vidprobe maintainers <maintainers@users.noreply.c-seed-c3682d27.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(vidprobe_doc_dir ${CMAKE_BINARY_DIR}/doc)

# --- Manual page ------------------------------------------------------------
# Built from doc/vidprobe.1.in with the settings table generated from
# RunSettings.def, then compressed as Debian ships manual pages.
find_program(VIDPROBE_GZIP gzip DOC "gzip, which compresses the manual page" REQUIRED)

# This build's values of the settings that differ from RunSettings.def, so
# that the page shows what the installed program really does.
set(vidprobe_configured_values "")
foreach(name IN LISTS VIDPROBE_SETTING_NAMES)
  if(NOT "${VIDPROBE_${name}}" STREQUAL "${VIDPROBE_SETTING_DEFAULT_${name}}")
    string(APPEND vidprobe_configured_values "${name}=${VIDPROBE_${name}}\n")
  endif()
endforeach()
file(CONFIGURE OUTPUT ${vidprobe_doc_dir}/configured-settings.txt
     CONTENT "${vidprobe_configured_values}" @ONLY)

# The pages: vidprobe(1) and the launcher's vidprobe-virtual(1).
set(vidprobe_man_pages "")
foreach(page IN ITEMS vidprobe vidprobe-virtual)
  add_custom_command(
    OUTPUT ${vidprobe_doc_dir}/${page}.1
    COMMAND ${CMAKE_COMMAND}
            -DSOURCE=${CMAKE_SOURCE_DIR}/doc/${page}.1.in
            -DSETTINGS_DEF=${VIDPROBE_SETTINGS_DEF}
            -DPROFILES_DEF=${CMAKE_SOURCE_DIR}/vcam/Profiles.def
            -DVALUES=${vidprobe_doc_dir}/configured-settings.txt
            -DVERSION=${PROJECT_VERSION}
            -DPRIVATE_LIBDIR=${VIDPROBE_INSTALL_PRIVATE_LIBDIR}
            -DOUTPUT=${vidprobe_doc_dir}/${page}.1
            -P ${CMAKE_SOURCE_DIR}/doc/man-page.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/doc/${page}.1.in
            ${CMAKE_SOURCE_DIR}/doc/man-page.cmake
            ${CMAKE_SOURCE_DIR}/cmake/RunSettingsFile.cmake
            ${CMAKE_SOURCE_DIR}/cmake/VcamProfiles.cmake
            ${CMAKE_SOURCE_DIR}/vcam/Profiles.def
            ${VIDPROBE_SETTINGS_DEF}
            ${vidprobe_doc_dir}/configured-settings.txt
    COMMENT "Writing the manual page ${page}(1)"
    VERBATIM)
  add_custom_command(
    OUTPUT ${vidprobe_doc_dir}/${page}.1.gz
    COMMAND ${VIDPROBE_GZIP} -9 -n -k -f ${vidprobe_doc_dir}/${page}.1
    DEPENDS ${vidprobe_doc_dir}/${page}.1
    VERBATIM)
  list(APPEND vidprobe_man_pages ${vidprobe_doc_dir}/${page}.1.gz)
endforeach()
add_custom_target(vidprobe_man ALL DEPENDS ${vidprobe_man_pages})
install(FILES ${vidprobe_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# --- Virtual camera and launcher ---------------------------------------------
if(TARGET vcam_preload)
  install(TARGETS vcam_preload LIBRARY DESTINATION ${VIDPROBE_INSTALL_PRIVATE_LIBDIR})
  # The profiles the launcher takes, from the camera's list.
  include(${CMAKE_SOURCE_DIR}/cmake/VcamProfiles.cmake)
  vidprobe_read_vcam_profiles(${CMAKE_SOURCE_DIR}/vcam/Profiles.def)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/vcam/Profiles.def)
  list(JOIN VCAM_PROFILE_NAMES "|" vidprobe_launcher_profile_usage)
  list(JOIN VCAM_PROFILE_SPELLINGS " | " vidprobe_launcher_profile_cases)
  # Two copies of the launcher. The installed one finds vidprobe beside itself
  # and the library by its path relative to its own folder, so an unpacked or
  # relocated tree works too; the build tree's (tools/vidprobe-virtual) runs
  # this build's vidprobe with this build's library.
  file(RELATIVE_PATH vidprobe_launcher_libdir
       ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${VIDPROBE_INSTALL_PRIVATE_LIBDIR})
  set(vidprobe_launcher_program "$bindir/vidprobe")
  set(vidprobe_launcher_library "$bindir/${vidprobe_launcher_libdir}/libvcam.so")
  configure_file(${CMAKE_SOURCE_DIR}/tools/vidprobe-virtual.in
                 ${CMAKE_BINARY_DIR}/tools/install/vidprobe-virtual @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/tools/install/vidprobe-virtual DESTINATION ${CMAKE_INSTALL_BINDIR})

  set(vidprobe_launcher_program "$<TARGET_FILE:vidprobe>")
  set(vidprobe_launcher_library "$<TARGET_FILE:vcam_preload>")
  configure_file(${CMAKE_SOURCE_DIR}/tools/vidprobe-virtual.in
                 ${CMAKE_BINARY_DIR}/tools/vidprobe-virtual.build @ONLY)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/tools/vidprobe-virtual
       INPUT ${CMAKE_BINARY_DIR}/tools/vidprobe-virtual.build
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()

# --- Copyright file -------------------------------------------------------------
# Debian keeps a package's license in /usr/share/doc/<package>/copyright (the
# binary control file has no license field), in the machine-readable form:
# the license's short name, then its text from LICENSE, each line indented by
# one space and an empty line written as a lone dot.
set(vidprobe_license MIT)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE vidprobe_license_text)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
if(NOT vidprobe_license_text MATCHES "Copyright \\(c\\) ([^\n]+)\n+(Permission .*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no copyright line followed by the permission notice")
endif()
set(vidprobe_copyright "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" vidprobe_license_text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " vidprobe_license_text " ${vidprobe_license_text}")
configure_file(${CMAKE_SOURCE_DIR}/doc/copyright.in ${vidprobe_doc_dir}/copyright @ONLY)
install(FILES ${vidprobe_doc_dir}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# --- Debian package ----------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vidprobe)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "vidprobe")
set(CPACK_PACKAGE_CONTACT "${VIDPROBE_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "probe a V4L2 video capture device and save frames as PPM images")
# The extended description, wrapped as dpkg shows it.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "vidprobe exercises one video capture device through the Linux V4L2"
  "interface. In one run it reports what the device supports (capabilities,"
  "inputs, outputs, standards, formats, frame sizes and rates, controls),"
  "applies a fixed set of choices and reads each one back, then captures"
  "frames by read(), memory-mapped or user-pointer streaming and writes them"
  "as PPM images. Its settings are fixed when it is built."
  ""
  "vidprobe-virtual runs it against a virtual camera, so that no hardware is"
  "needed.")
set(CPACK_STRIP_FILES ON)
# The package's architecture is the target's: CPack would ask dpkg for the
# host's, which labels a cross build amd64.
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
  find_program(VIDPROBE_DPKG_ARCHITECTURE dpkg-architecture)
  if(VIDPROBE_DPKG_ARCHITECTURE)
    execute_process(COMMAND ${VIDPROBE_DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
  endif()
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VIDPROBE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds the C and C++ runtime packages the binaries need, and
# libjpeg62-turbo for the JPEG decoder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# It reads them from the target's installed packages: a cross build on a host
# without the target's C library (libc6:arm64 by multiarch) names the runtime
# packages itself, without versions.
if(CMAKE_CROSSCOMPILING AND CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  execute_process(COMMAND dpkg-query -W -f=\${Status} libc6:${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}
                  OUTPUT_VARIABLE vidprobe_target_libc_status ERROR_QUIET)
  if(NOT vidprobe_target_libc_status MATCHES "install ok installed")
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
    if(VIDPROBE_JPEG)
      string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libjpeg62-turbo")
    endif()
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
