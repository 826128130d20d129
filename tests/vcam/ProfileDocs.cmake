# Holds the documentation's profile lists to the camera's: the README's table
# of profiles, the camera README's table and the launcher manual page's
# PROFILES entries each name every profile of vcam/Profiles.def once, in its
# order (by its name or its other spelling), and none besides.
#
#   cmake -DSOURCE_DIR=<the source tree> -P tests/vcam/ProfileDocs.cmake
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/cmake/VcamProfiles.cmake)
vidprobe_read_vcam_profiles(${SOURCE_DIR}/vcam/Profiles.def)

# check(WHERE TEXT REGEX): the names that REGEX's first group takes from the
# lines of TEXT are the profiles' names.
function(check WHERE TEXT REGEX)
  string(REGEX MATCHALL "${REGEX}" found "${TEXT}")
  set(names "")
  foreach(match IN LISTS found)
    string(REGEX REPLACE "${REGEX}" "\\1" name "${match}")
    if(DEFINED VCAM_PROFILE_NAME_OF_${name})
      set(name ${VCAM_PROFILE_NAME_OF_${name}})
    endif()
    list(APPEND names ${name})
  endforeach()
  if(NOT names STREQUAL VCAM_PROFILE_NAMES)
    message(SEND_ERROR "${WHERE} names the profiles '${names}', the camera has '${VCAM_PROFILE_NAMES}'")
  endif()
endfunction()

# A section of FILE: from the text BEGIN to the next line that starts with END.
function(section OUT FILE BEGIN END)
  file(READ ${FILE} text)
  string(FIND "${text}" "${BEGIN}" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${FILE}: no '${BEGIN}'")
  endif()
  string(SUBSTRING "${text}" ${start} -1 text)
  string(LENGTH "${BEGIN}" skip)
  string(SUBSTRING "${text}" ${skip} -1 rest)
  string(FIND "${rest}" "\n${END}" stop)
  if(NOT stop EQUAL -1)
    string(SUBSTRING "${rest}" 0 ${stop} rest)
  endif()
  set(${OUT} "${rest}" PARENT_SCOPE)
endfunction()

section(readme ${SOURCE_DIR}/README.md "### The virtual camera's profiles" "## ")
check("README.md's table of profiles" "${readme}" "\n\\| `([a-z0-9_-]+)`[^|]*\\|")
section(vcam_readme ${SOURCE_DIR}/vcam/README.md "## Profiles" "## ")
check("vcam/README.md's table of profiles" "${vcam_readme}" "\n\\| `([a-z0-9_-]+)` \\|")
section(page ${SOURCE_DIR}/doc/vidprobe-virtual.1.in ".SH PROFILES" ".SH ")
string(REPLACE "\\-" "-" page "${page}")
check("vidprobe-virtual(1)'s PROFILES" "${page}" "\n\\.TP\n\\.BR? ([a-z0-9_-]+)")
