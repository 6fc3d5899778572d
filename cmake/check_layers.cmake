# Fails when a file of src/ includes a file of a layer its own layer does not
# link to. Run by the build with the data cmake/layers.cmake writes:
#   cmake -DZV_LAYER_DATA=<layers.cmake> -DZV_SOURCE_DIR=<project> -P check_layers.cmake

cmake_minimum_required(VERSION 3.20)  # the policies of the project in script mode
include(${ZV_LAYER_DATA})

# The file of src/ an include names, looked for beside the including file
# first and then under src/, as the compiler does; empty when it is none.
function(zv_resolve out file name)
  cmake_path(GET file PARENT_PATH dir)
  foreach(candidate IN ITEMS ${dir}/${name} src/${name})
    cmake_path(NORMAL_PATH candidate)
    if(candidate MATCHES "^src/" AND EXISTS ${ZV_SOURCE_DIR}/${candidate})
      set(${out} ${candidate} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# The line number of the first line of `file` that is `line`.
function(zv_line_number out file line)
  file(READ ${ZV_SOURCE_DIR}/${file} text)
  string(FIND "${text}" "${line}" at)
  string(SUBSTRING "${text}" 0 ${at} before)
  string(REGEX REPLACE "[^\n]" "" newlines "${before}")
  string(LENGTH "${newlines}" count)
  math(EXPR number "${count} + 1")
  set(${out} ${number} PARENT_SCOPE)
endfunction()

set(faults "")
foreach(file IN LISTS ZV_FILES)
  set(owner "${ZV_OWNER_${file}}")
  if(owner STREQUAL "")
    if(file MATCHES "\\.cpp$")
      string(APPEND faults "${file}: error: no library compiles it; give it to one in CMakeLists.txt\n")
    else()
      string(APPEND faults "${file}: error: belongs to no library; add the library of its folder "
        "to CMakeLists.txt\n")
    endif()
    continue()
  endif()
  file(STRINGS ${ZV_SOURCE_DIR}/${file} includes
    REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" name "${line}")
    zv_resolve(included ${file} ${name})
    if(included STREQUAL "")
      continue()  # a system header
    endif()
    set(layer "${ZV_OWNER_${included}}")
    if(layer STREQUAL owner OR layer STREQUAL "" OR layer IN_LIST ZV_LINKS_${owner})
      continue()
    endif()
    zv_line_number(number ${file} "${line}")
    set(below "${ZV_LINKS_${owner}}")
    if(below STREQUAL "")
      set(below "nothing")
    endif()
    string(REPLACE ";" " " below "${below}")
    string(APPEND faults "${file}:${number}: error: includes ${included}, but ${owner} does not "
      "link to ${layer} (it links to ${below})\n")
  endforeach()
endforeach()

# The faults as the compiler gives its own, unwrapped, so that an editor can
# go to the line.
if(NOT faults STREQUAL "")
  message(NOTICE "${faults}")
  message(FATAL_ERROR "src/ goes against the layer order (above); the links in CMakeLists.txt "
    "give the order")
endif()
