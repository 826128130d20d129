# Reads the virtual camera's profile names from vcam/Profiles.def, for the
# launcher, the manual pages and the test that holds the READMEs to them.
#
# vidprobe_read_vcam_profiles(<file>)
# Sets, in the caller's scope, VCAM_PROFILE_NAMES (the names in the file's
# order), VCAM_PROFILE_SPELLINGS (every name and other spelling) and, for a
# profile with another spelling, VCAM_PROFILE_NAME_OF_<other spelling>.
function(vidprobe_read_vcam_profiles FILE)
  file(STRINGS ${FILE} lines REGEX "^VCAM_PROFILE\\(")
  set(names "")
  set(spellings "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^VCAM_PROFILE\\([a-z_0-9]+, \"([a-z0-9_-]+)\", \"([a-z0-9_-]*)\", [A-Za-z_0-9]+\\)$")
      message(FATAL_ERROR "${FILE}: cannot read the line: ${line}")
    endif()
    list(APPEND names ${CMAKE_MATCH_1})
    list(APPEND spellings ${CMAKE_MATCH_1})
    if(NOT CMAKE_MATCH_2 STREQUAL "")
      list(APPEND spellings ${CMAKE_MATCH_2})
      set(VCAM_PROFILE_NAME_OF_${CMAKE_MATCH_2} ${CMAKE_MATCH_1} PARENT_SCOPE)
    endif()
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${FILE}: no profile")
  endif()
  set(VCAM_PROFILE_NAMES ${names} PARENT_SCOPE)
  set(VCAM_PROFILE_SPELLINGS ${spellings} PARENT_SCOPE)
endfunction()
