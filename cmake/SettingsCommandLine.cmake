# What the configure command line does with the settings, once the whole
# project is configured (so that every option of its own is declared):
#
# - A VIDPROBE_<name> given with -D that names no setting and no option of the
#   project (a misspelling such as -DVIDPROBE_widht=640) stops the configure
#   step, naming the nearest setting or option. CMake alone would only warn
#   that the variable was not used, and the build would go on without it.
# - The target `settings` prints every setting in the order of RunSettings.def
#   with this build's value (and the file's default where they differ) and its
#   meaning: cmake --build <build> --target settings.
#
# Uses VIDPROBE_SETTING_NAMES, VIDPROBE_SETTING_DEFAULT_<name> and
# VIDPROBE_SETTING_HELP_<name> from the settings file's reader and the cache
# variables VIDPROBE_<name>.

# The edit distance of A and B (insertions, deletions, substitutions; letters
# compared without case), in OUT.
function(vidprobe_edit_distance OUT A B)
  string(TOLOWER "${A}" a)
  string(TOLOWER "${B}" b)
  string(LENGTH "${a}" la)
  string(LENGTH "${b}" lb)
  # One row of the table at a time: row_<j> is the distance of a's first i
  # characters and b's first j.
  foreach(j RANGE ${lb})
    set(row_${j} ${j})
  endforeach()
  if(la EQUAL 0)
    set(${OUT} ${lb} PARENT_SCOPE)
    return()
  endif()
  math(EXPR last_a "${la} - 1")
  foreach(i RANGE ${last_a})
    string(SUBSTRING "${a}" ${i} 1 ca)
    math(EXPR diagonal "${row_0}")
    math(EXPR row_0 "${i} + 1")
    if(lb GREATER 0)
      foreach(j RANGE 1 ${lb})
        math(EXPR jm "${j} - 1")
        string(SUBSTRING "${b}" ${jm} 1 cb)
        set(cost 1)
        if(ca STREQUAL cb)
          set(cost 0)
        endif()
        math(EXPR substitute "${diagonal} + ${cost}")
        math(EXPR remove "${row_${j}} + 1")
        math(EXPR insert "${row_${jm}} + 1")
        set(diagonal ${row_${j}})
        set(best ${substitute})
        if(remove LESS best)
          set(best ${remove})
        endif()
        if(insert LESS best)
          set(best ${insert})
        endif()
        set(row_${j} ${best})
      endforeach()
    endif()
  endforeach()
  set(${OUT} ${row_${lb}} PARENT_SCOPE)
endfunction()

# Stops the configure step over every -DVIDPROBE_<name> that the project does
# not know. A variable given on the command line and never declared keeps
# CMake's type UNINITIALIZED; every setting and option of the project has a
# type of its own by now.
function(vidprobe_refuse_unknown_settings)
  get_property(cached DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY CACHE_VARIABLES)
  set(known "")
  set(unknown "")
  foreach(variable IN LISTS cached)
    if(NOT variable MATCHES "^VIDPROBE_(.+)$")
      continue()
    endif()
    get_property(type CACHE ${variable} PROPERTY TYPE)
    if(type STREQUAL "UNINITIALIZED")
      list(APPEND unknown ${variable})
    elseif(NOT type STREQUAL "INTERNAL" AND NOT CMAKE_MATCH_1 IN_LIST VIDPROBE_SETTING_NAMES)
      list(APPEND known ${variable})
    endif()
  endforeach()
  if(NOT unknown)
    return()
  endif()
  set(candidates "")
  foreach(name IN LISTS VIDPROBE_SETTING_NAMES)
    list(APPEND candidates VIDPROBE_${name})
  endforeach()
  list(APPEND candidates ${known})
  set(text "")
  foreach(variable IN LISTS unknown)
    set(nearest "")
    set(nearest_distance 1000)
    foreach(candidate IN LISTS candidates)
      vidprobe_edit_distance(distance ${variable} ${candidate})
      if(distance LESS nearest_distance)
        set(nearest ${candidate})
        set(nearest_distance ${distance})
      endif()
    endforeach()
    # A leading space keeps CMake from wrapping the line.
    string(APPEND text " ${variable} is no setting of vidprobe: did you mean ${nearest}?\n")
  endforeach()
  list(JOIN unknown " -U " unset_all)
  message(FATAL_ERROR "${text}"
    "Every setting, its meaning and this build's value: cmake --build ${CMAKE_BINARY_DIR} --target settings "
    "(once configured), or the table in README.md. A name given on the command line stays in this build "
    "folder's cache: configure again with -U ${unset_all} and the right name, or use a fresh build folder.")
endfunction()

# Writes the listing of every setting to OUTPUT: name = this build's value
# (texts in quotes; the file's default beside it where it differs), then its
# meaning, indented.
function(vidprobe_write_settings_listing OUTPUT)
  set(text "The settings of this build (${CMAKE_BINARY_DIR}), in the order of src/base/RunSettings.def.\n")
  string(APPEND text "Change one with -DVIDPROBE_<name>=<value> when configuring.\n\n")
  foreach(name IN LISTS VIDPROBE_SETTING_NAMES)
    set(value "${VIDPROBE_${name}}")
    set(default "${VIDPROBE_SETTING_DEFAULT_${name}}")
    set(quote "")
    if(VIDPROBE_SETTING_KIND_${name} MATCHES "^(TEXT|FOURCC)$")
      set(quote "\"")
    endif()
    # A pixel format shorter than four characters ends in spaces, as the
    # program takes it.
    string(LENGTH "${value}" length)
    if(VIDPROBE_SETTING_KIND_${name} STREQUAL "FOURCC" AND length GREATER 0 AND length LESS 4)
      math(EXPR missing "4 - ${length}")
      string(SUBSTRING "   " 0 ${missing} padding)
      string(APPEND value "${padding}")
    endif()
    set(line "${name} = ${quote}${value}${quote}")
    if(NOT value STREQUAL default)
      string(APPEND line "   (default ${quote}${default}${quote})")
    endif()
    string(APPEND text "${line}\n    ${VIDPROBE_SETTING_HELP_${name}}\n")
  endforeach()
  file(WRITE ${OUTPUT} "${text}")
endfunction()

vidprobe_refuse_unknown_settings()
vidprobe_write_settings_listing(${CMAKE_BINARY_DIR}/settings.txt)
add_custom_target(settings COMMAND ${CMAKE_COMMAND} -E cat ${CMAKE_BINARY_DIR}/settings.txt VERBATIM)
