# Writes the manual page vidprobe(1) from its roff source and the settings file.
#
#   cmake -DSOURCE=doc/vidprobe.1.in -DSETTINGS_DEF=src/base/RunSettings.def
#         [-DPROFILES_DEF=vcam/Profiles.def]
#         [-DVALUES=configured-values.txt] -DVERSION=x.y.z
#         -DPRIVATE_LIBDIR=lib/vidprobe -DOUTPUT=vidprobe.1
#         -P doc/man-page.cmake
#
# In SOURCE, the line @VIDPROBE_SETTINGS_TABLE@ becomes the table of every
# setting in SETTINGS_DEF (name, type, default, meaning), @VIDPROBE_VERSION@
# and @VIDPROBE_MAN_DATE@ the version and date, @VIDPROBE_PRIVATE_LIBDIR@ the
# folder of the preload library below the prefix, and @VIDPROBE_<name>@ the
# value of setting <name> in this build. VALUES holds one name=value line for each
# setting this build was configured with a value other than the file's
# default; the table shows that value and the file's default beside it.
# The line @VCAM_PROFILE_LIST@ becomes the virtual camera's profiles of
# PROFILES_DEF (vcam/Profiles.def), the first marked as the default.
# SOURCE_DATE_EPOCH, when set, fixes the date (reproducible builds).
cmake_minimum_required(VERSION 3.25)

foreach(required SOURCE SETTINGS_DEF VERSION PRIVATE_LIBDIR OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "man-page.cmake: -D${required}=... is required")
  endif()
endforeach()

# Makes TEXT safe as roff text: backslashes are escaped, a leading minus is
# a minus sign and a leading dot or quote (a request) is neutralised.
function(man_escape OUT TEXT)
  string(REPLACE "\\" "\\e" text "${TEXT}")
  string(REGEX REPLACE "^-" "\\\\-" text "${text}")
  set(${OUT} "\\&${text}" PARENT_SCOPE)
endfunction()

set(configured_names "")
if(DEFINED VALUES AND EXISTS "${VALUES}")
  file(STRINGS "${VALUES}" value_lines)
  foreach(line IN LISTS value_lines)
    if(line MATCHES "^([A-Za-z_0-9]+)=(.*)$")
      set(configured_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
      list(APPEND configured_names ${CMAKE_MATCH_1})
    endif()
  endforeach()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/RunSettingsFile.cmake)
vidprobe_read_settings_file("${SETTINGS_DEF}")
set(type_TEXT "text")
set(type_FOURCC "four characters")
set(type_INT "int")
set(type_UINT "unsigned")
set(type_U64 "64-bit unsigned")
set(table "")
set(names "")
foreach(name IN LISTS VIDPROBE_SETTING_NAMES)
  set(kind ${VIDPROBE_SETTING_KIND_${name}})
  set(type "${type_${kind}}")
  set(default "${VIDPROBE_SETTING_DEFAULT_${name}}")
  set(meaning "${VIDPROBE_SETTING_HELP_${name}}")
  if(kind STREQUAL "TEXT")
    math(EXPR room "${VIDPROBE_SETTING_SIZE_${name}} - 1")
    string(APPEND meaning " At most ${room} bytes.")
  endif()
  if(kind MATCHES "^(TEXT|FOURCC)$")
    set(quoted_${name} TRUE)
  endif()
  list(APPEND names ${name})

  set(value "${default}")
  if(DEFINED configured_${name})
    set(value "${configured_${name}}")
  endif()
  set(value_${name} "${value}")

  # One tagged paragraph a setting: name, type and value, then the meaning.
  # Texts are quoted and their spaces made visible and unbreakable, so that
  # an empty text or a pixel format such as "Y10 " reads as it is.
  man_escape(shown "${value}")
  if(quoted_${name})
    string(REPLACE " " "\\ " shown "${shown}")
    set(shown "\\(dq${shown}\\(dq")
  endif()
  if(NOT value STREQUAL default)
    man_escape(file_default "${default}")
    if(quoted_${name})
      string(REPLACE " " "\\ " file_default "${file_default}")
      set(file_default "\\(dq${file_default}\\(dq")
    endif()
    set(shown "${shown} in this build, ${file_default} in RunSettings.def")
  endif()
  man_escape(meaning_text "${meaning}")
  string(APPEND table ".TP\n\\fB${name}\\fR (${type}; default \\fB${shown}\\fR)\n${meaning_text}\n")
endforeach()

# The build date; string(TIMESTAMP) takes SOURCE_DATE_EPOCH when it is set.
string(TIMESTAMP man_date "%Y-%m-%d" UTC)

# The profiles as one sentence's list: "webcam (the default), tv, ... and hdmi."
set(profile_list "")
if(DEFINED PROFILES_DEF)
  include(${CMAKE_CURRENT_LIST_DIR}/../cmake/VcamProfiles.cmake)
  vidprobe_read_vcam_profiles("${PROFILES_DEF}")
  list(LENGTH VCAM_PROFILE_NAMES profile_count)
  math(EXPR before_last "${profile_count} - 1")
  set(position 0)
  foreach(profile IN LISTS VCAM_PROFILE_NAMES)
    math(EXPR position "${position} + 1")
    string(REPLACE "-" "\\-" shown "${profile}")
    if(position EQUAL profile_count)
      string(APPEND profile_list ".BR ${shown} .\n")
    elseif(position EQUAL 1)
      string(APPEND profile_list ".B ${shown}\n(the default)")
      if(position EQUAL before_last)
        string(APPEND profile_list "\nand\n")
      else()
        string(APPEND profile_list ",\n")
      endif()
    elseif(position EQUAL before_last)
      string(APPEND profile_list ".B ${shown}\nand\n")
    else()
      string(APPEND profile_list ".BR ${shown} ,\n")
    endif()
  endforeach()
endif()

file(READ "${SOURCE}" page)
string(REPLACE "@VIDPROBE_SETTINGS_TABLE@\n" "${table}" page "${page}")
string(REPLACE "@VCAM_PROFILE_LIST@\n" "${profile_list}" page "${page}")
string(REPLACE "@VIDPROBE_VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@VIDPROBE_MAN_DATE@" "${man_date}" page "${page}")
string(REPLACE "@VIDPROBE_PRIVATE_LIBDIR@" "${PRIVATE_LIBDIR}" page "${page}")
foreach(name IN LISTS names)
  # Unbreakable spaces keep a value one argument of the macro it stands in.
  man_escape(value_text "${value_${name}}")
  string(REPLACE " " "\\ " value_text "${value_text}")
  string(REPLACE "@VIDPROBE_${name}@" "${value_text}" page "${page}")
endforeach()
if(page MATCHES "@VCAM_PROFILE_LIST@")
  message(FATAL_ERROR "${SOURCE}: @VCAM_PROFILE_LIST@ needs -DPROFILES_DEF=...")
endif()
if(page MATCHES "@VIDPROBE_[A-Za-z_0-9]*@")
  message(FATAL_ERROR "${SOURCE}: ${CMAKE_MATCH_0} names no setting of ${SETTINGS_DEF}")
endif()
foreach(name IN LISTS configured_names)
  if(NOT name IN_LIST names)
    message(FATAL_ERROR "${VALUES}: ${name} is no setting of ${SETTINGS_DEF}")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${page}")
