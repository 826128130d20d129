# Reads src/base/RunSettings.def (with RunSettingsFile.cmake), makes one cache
# variable VIDPROBE_<name> per setting (its default and meaning taken from the
# file), checks each value
# against its type and writes two headers of defaults: the file's own
# (VIDPROBE_GENERATED_DIR, for tests, benchmarks and fuzzers, so they hold in
# any build) and this build's configured ones (VIDPROBE_CONFIGURED_DIR, for
# the program).

set(VIDPROBE_SETTINGS_DEF ${CMAKE_SOURCE_DIR}/src/base/RunSettings.def)
set(VIDPROBE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(VIDPROBE_CONFIGURED_DIR ${CMAKE_BINARY_DIR}/generated/configured)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VIDPROBE_SETTINGS_DEF})

# Stops the configure step over a bad value of setting NAME. A value given with
# -D stays in the build folder's cache, where the next configure finds it again.
function(vidprobe_refuse_value NAME TEXT)
  message(FATAL_ERROR "${TEXT}\n"
    "A value given on the command line stays in this build folder's cache: configure again with "
    "-DVIDPROBE_${NAME}=<another value>, or with -U VIDPROBE_${NAME} for the default, or use a fresh build folder.")
endfunction()

# Fails the configure step unless VALUE is a decimal (optionally signed) or a
# 0x hexadecimal number within MIN..MAX. Bounds are given as decimal strings,
# compared by length and then text, so 64-bit bounds need no 64-bit arithmetic.
function(vidprobe_check_number NAME VALUE MIN_NEGATIVE MAX_DECIMAL)
  set(v "${VALUE}")
  if(v MATCHES "^0[xX]([0-9a-fA-F]+)$")
    string(REGEX REPLACE "^0+" "" hex "${CMAKE_MATCH_1}")
    string(LENGTH "${hex}" len)
    if(len GREATER 16)
      vidprobe_refuse_value(${NAME} "VIDPROBE_${NAME}=${VALUE}: out of range (at most ${MAX_DECIMAL})")
    endif()
    if(len LESS 15)
      math(EXPR v "0x0${hex}" OUTPUT_FORMAT DECIMAL)
    elseif(NOT MAX_DECIMAL STREQUAL "18446744073709551615")
      vidprobe_refuse_value(${NAME} "VIDPROBE_${NAME}=${VALUE}: out of range (at most ${MAX_DECIMAL})")
    else()
      return()
    endif()
  endif()
  if(NOT v MATCHES "^(-?)0*([0-9]+)$")
    vidprobe_refuse_value(${NAME} "VIDPROBE_${NAME}=${VALUE}: not a whole number")
  endif()
  set(sign "${CMAKE_MATCH_1}")
  set(digits "${CMAKE_MATCH_2}")
  if(sign STREQUAL "-")
    set(bound "${MIN_NEGATIVE}")
    if(bound STREQUAL "" AND NOT digits STREQUAL "0")
      vidprobe_refuse_value(${NAME} "VIDPROBE_${NAME}=${VALUE}: must not be negative")
    endif()
  else()
    set(bound "${MAX_DECIMAL}")
  endif()
  string(LENGTH "${digits}" dlen)
  string(LENGTH "${bound}" blen)
  if(dlen GREATER blen OR (dlen EQUAL blen AND digits STRGREATER bound))
    vidprobe_refuse_value(${NAME} "VIDPROBE_${NAME}=${VALUE}: out of range (${sign}${bound} is the limit)")
  endif()
endfunction()

# Turns TEXT into a C string literal made of \x escapes, one literal per byte,
# so that any byte (quotes, backslashes, top-bit characters) comes through.
function(vidprobe_c_string OUT TEXT)
  string(HEX "${TEXT}" hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\"\\\\x\\1\" " literal "${hex}")
  set(${OUT} "\"\" ${literal}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/RunSettingsFile.cmake)
vidprobe_read_settings_file(${VIDPROBE_SETTINGS_DEF})
foreach(name IN LISTS VIDPROBE_SETTING_NAMES)
  set(VIDPROBE_${name} "${VIDPROBE_SETTING_DEFAULT_${name}}" CACHE STRING
      "${VIDPROBE_SETTING_HELP_${name}} (default: ${VIDPROBE_SETTING_DEFAULT_${name}})")
endforeach()
list(LENGTH VIDPROBE_SETTING_NAMES vidprobe_setting_count)

# The settings' names and defaults as the manual page shows them (texts
# quoted), one "name|default" line each, for the package test.
set(vidprobe_setting_defaults "")
foreach(name IN LISTS VIDPROBE_SETTING_NAMES)
  if(VIDPROBE_SETTING_KIND_${name} MATCHES "^(TEXT|FOURCC)$")
    string(APPEND vidprobe_setting_defaults "${name}|\"${VIDPROBE_SETTING_DEFAULT_${name}}\"\n")
  else()
    string(APPEND vidprobe_setting_defaults "${name}|${VIDPROBE_SETTING_DEFAULT_${name}}\n")
  endif()
endforeach()
file(CONFIGURE OUTPUT ${VIDPROBE_GENERATED_DIR}/setting-defaults.txt CONTENT "${vidprobe_setting_defaults}" @ONLY)

# vidprobe_write_defaults(<output> [FROM_FILE] [name=value ...])
# Writes a header of defaults to OUTPUT: the configured VIDPROBE_<name> values
# (with FROM_FILE the defaults written in RunSettings.def), each replaced by
# any name=value given. Every value is checked against its setting's type.
function(vidprobe_write_defaults OUTPUT)
  cmake_parse_arguments(PARSE_ARGV 1 arg "FROM_FILE" "" "")
  foreach(name IN LISTS VIDPROBE_SETTING_NAMES)
    if(arg_FROM_FILE)
      set(value_${name} "${VIDPROBE_SETTING_DEFAULT_${name}}")
    else()
      set(value_${name} "${VIDPROBE_${name}}")
    endif()
  endforeach()
  foreach(assignment IN LISTS arg_UNPARSED_ARGUMENTS)
    if(NOT assignment MATCHES "^([A-Za-z_0-9]+)=(.*)$")
      message(FATAL_ERROR "vidprobe settings: '${assignment}' is not name=value")
    endif()
    if(NOT DEFINED VIDPROBE_SETTING_KIND_${CMAKE_MATCH_1})
      message(FATAL_ERROR "vidprobe settings: no setting is called '${CMAKE_MATCH_1}'")
    endif()
    set(value_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endforeach()

  set(defines "")
  foreach(name IN LISTS VIDPROBE_SETTING_NAMES)
    set(kind ${VIDPROBE_SETTING_KIND_${name}})
    set(value "${value_${name}}")
    if(kind STREQUAL "TEXT")
      string(LENGTH "${value}" len)
      math(EXPR room "${VIDPROBE_SETTING_SIZE_${name}} - 1")
      if(len GREATER room)
        vidprobe_refuse_value(${name} "VIDPROBE_${name}: '${value}' is ${len} bytes long, at most ${room} fit")
      endif()
      vidprobe_c_string(literal "${value}")
    elseif(kind STREQUAL "FOURCC")
      # Codes shorter than four characters end in spaces ("Y10 ", "Y16 "), and
      # CMake drops trailing spaces from -D values: pad them back.
      string(LENGTH "${value}" len)
      if(len GREATER 0 AND len LESS 4)
        math(EXPR missing "4 - ${len}")
        string(SUBSTRING "   " 0 ${missing} padding)
        string(APPEND value "${padding}")
        set(len 4)
      endif()
      if(NOT len EQUAL 4)
        vidprobe_refuse_value(${name} "VIDPROBE_${name}: '${value}' is ${len} bytes long, a pixel format has exactly 4 characters")
      endif()
      vidprobe_c_string(literal "${value}")
    else()
      # A leading zero would make the C literal octal.
      string(REGEX REPLACE "^(-?)0+([0-9])" "\\1\\2" value "${value}")
      if(kind STREQUAL "INT")
        vidprobe_check_number(${name} "${value}" 2147483648 2147483647)
        set(literal "(${value})")
      elseif(kind STREQUAL "UINT")
        vidprobe_check_number(${name} "${value}" "" 4294967295)
        set(literal "(${value}U)")
      else()
        vidprobe_check_number(${name} "${value}" "" 18446744073709551615)
        set(literal "(${value}ULL)")
      endif()
    endif()
    string(APPEND defines "#define VIDPROBE_DEFAULT_${name} ${literal}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${OUTPUT} CONTENT
"// Generated by the build from src/base/RunSettings.def and the VIDPROBE_* cache\n// variables: the defaults this build of vidprobe runs with.\n#pragma once\n#define VIDPROBE_SETTING_COUNT ${vidprobe_setting_count}\n${defines}")
endfunction()

vidprobe_write_defaults(${VIDPROBE_GENERATED_DIR}/RunSettingsDefaults.h FROM_FILE)
vidprobe_write_defaults(${VIDPROBE_CONFIGURED_DIR}/RunSettingsDefaults.h)

# vidprobe_add_variant(<target> [STATIC] SETTINGS name=value ...)
# Builds a whole vidprobe executable whose defaults differ from this build's by
# the given settings. STATIC links it statically (for a guest system without
# our libraries). Where VIDPROBE_VARIANTS_FROM_FILE is set (the tests' and
# benchmarks' folders set it), the variant starts from the defaults written in
# RunSettings.def instead, so that end-to-end tests of the unmodified program
# hold in a build configured with other values.
function(vidprobe_add_variant TARGET)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STATIC" "" "SETTINGS")
  set(dir ${CMAKE_BINARY_DIR}/variants/${TARGET})
  set(from_file "")
  if(VIDPROBE_VARIANTS_FROM_FILE)
    set(from_file FROM_FILE)
  endif()
  vidprobe_write_defaults(${dir}/RunSettingsDefaults.h ${from_file} ${arg_SETTINGS})
  add_executable(${TARGET} ${CMAKE_SOURCE_DIR}/src/run/Main.cpp ${CMAKE_SOURCE_DIR}/src/base/DefaultRunSettings.cpp)
  target_include_directories(${TARGET} BEFORE PRIVATE ${dir})
  target_link_libraries(${TARGET} PRIVATE vidprobe_run)
  if(arg_STATIC)
    target_link_options(${TARGET} PRIVATE -static)
  endif()
endfunction()
