# The one reader of src/base/RunSettings.def, for the build (RunSettings.cmake),
# the manual page (doc/man-page.cmake), the README's settings table
# (doc/settings-table.cmake) and the package test (through the list the build
# writes).
#
# vidprobe_read_settings_file(<file>)
# Sets, in the caller's scope, VIDPROBE_SETTING_NAMES (the settings in the
# file's order) and for each <name>: VIDPROBE_SETTING_KIND_<name> (TEXT,
# FOURCC, INT, UINT or U64), VIDPROBE_SETTING_SIZE_<name> (a text's array
# size, else empty), VIDPROBE_SETTING_DEFAULT_<name> and
# VIDPROBE_SETTING_HELP_<name> (the meaning). A line this reader cannot read
# stops with an error, and so does a setting it would pass over (indented, or
# not on a line of its own).
function(vidprobe_read_settings_file FILE)
  file(STRINGS ${FILE} lines REGEX "^VIDPROBE_SETTING_")
  set(names "")
  foreach(line IN LISTS lines)
    set(size "")
    if(line MATCHES "^VIDPROBE_SETTING_TEXT\\(([A-Za-z_0-9]+), ([0-9]+), \"([^\"]*)\", \"([^\"]*)\"\\)$")
      set(kind TEXT)
      set(name ${CMAKE_MATCH_1})
      set(size ${CMAKE_MATCH_2})
      set(default "${CMAKE_MATCH_3}")
      set(help "${CMAKE_MATCH_4}")
    elseif(line MATCHES "^VIDPROBE_SETTING_FOURCC\\(([A-Za-z_0-9]+), \"([^\"]*)\", \"([^\"]*)\"\\)$")
      set(kind FOURCC)
      set(name ${CMAKE_MATCH_1})
      set(default "${CMAKE_MATCH_2}")
      set(help "${CMAKE_MATCH_3}")
    elseif(line MATCHES "^VIDPROBE_SETTING_(INT|UINT|U64)\\(([A-Za-z_0-9]+), ([-0-9xXa-fA-F]+), \"([^\"]*)\"\\)$")
      set(kind ${CMAKE_MATCH_1})
      set(name ${CMAKE_MATCH_2})
      set(default "${CMAKE_MATCH_3}")
      set(help "${CMAKE_MATCH_4}")
    else()
      message(FATAL_ERROR "${FILE}: cannot read the line: ${line}")
    endif()
    list(APPEND names ${name})
    set(VIDPROBE_SETTING_KIND_${name} ${kind} PARENT_SCOPE)
    set(VIDPROBE_SETTING_SIZE_${name} "${size}" PARENT_SCOPE)
    set(VIDPROBE_SETTING_DEFAULT_${name} "${default}" PARENT_SCOPE)
    set(VIDPROBE_SETTING_HELP_${name} "${help}" PARENT_SCOPE)
  endforeach()

  # Every line outside the comments that names a setting kind is a setting.
  list(LENGTH names count)
  file(READ ${FILE} text)
  string(REGEX MATCHALL "(^|\n)[ \t]*VIDPROBE_SETTING_[A-Z0-9]*" mentions "${text}")
  list(LENGTH mentions seen)
  if(NOT count EQUAL seen)
    message(FATAL_ERROR "${FILE}: ${count} settings read of ${seen} lines that name one: write each setting "
                        "on one line of its own, at the start of the line")
  endif()
  set(VIDPROBE_SETTING_NAMES ${names} PARENT_SCOPE)
endfunction()
