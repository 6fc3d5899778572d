# The layer order, as the links of the targets say it, checked against the
# includes of src/. Every library sees the whole of src/ on its include path,
# so an include against the order would otherwise build and link.
#
# Included from the top-level CMakeLists.txt; the work is deferred to the end
# of that file, when every target and its links are known. The layers are the
# targets defined there that compile files of src/, and the header-only
# libraries of its folders (zv_<folder>). A file of src/ belongs to
# the layer that compiles it (a folder may hold the files of two); a header to
# the layer that compiles the file of the same name beside it, else to the
# library of its folder (zv_<folder>), else to the one layer that compiles
# files of its folder. A .cpp that no layer compiles is a fault.
# A file may include the files of its own layer and of the layers that layer
# links to, directly or through them.

set(ZV_LAYER_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake)

# The target names a link item stands for, without $<LINK_ONLY:...>.
function(zv_link_targets out)
  set(targets)
  foreach(item IN LISTS ARGN)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(TARGET ${item})
      list(APPEND targets ${item})
    endif()
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(zv_direct_links out target)
  get_target_property(type ${target} TYPE)
  set(items)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(private ${target} LINK_LIBRARIES)
    if(private)
      list(APPEND items ${private})
    endif()
  endif()
  get_target_property(public ${target} INTERFACE_LINK_LIBRARIES)
  if(public)
    list(APPEND items ${public})
  endif()
  zv_link_targets(targets ${items})
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Every target `target` links to, directly or through the others.
function(zv_link_closure out target)
  set(seen)
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    get_target_property(imported ${current} IMPORTED)
    if(imported)
      continue()  # a package's, outside src/
    endif()
    zv_direct_links(links ${current})
    foreach(link IN LISTS links)
      if(NOT link IN_LIST seen AND NOT link STREQUAL target)
        list(APPEND seen ${link})
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The files of src/ that `target` compiles, as paths relative to the project.
function(zv_src_files out target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(files)
  if(sources)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE)
      cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
      if(source MATCHES "^src/")
        list(APPEND files ${source})
      endif()
    endforeach()
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(zv_layer_check)
  file(GLOB_RECURSE all_files CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.cpp)
  list(SORT all_files)

  # The layers, and the layer that compiles each file.
  get_directory_property(targets DIRECTORY ${PROJECT_SOURCE_DIR} BUILDSYSTEM_TARGETS)
  set(layers)
  set(data "")
  foreach(target IN LISTS targets)
    zv_src_files(files ${target})
    get_target_property(type ${target} TYPE)
    string(REGEX REPLACE "^zv_" "src/" header_folder ${target})
    if(NOT files AND NOT (type STREQUAL "INTERFACE_LIBRARY" AND IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${header_folder}))
      continue()
    endif()
    list(APPEND layers ${target})
    foreach(file IN LISTS files)
      if(DEFINED compiled_by_${file} AND NOT compiled_by_${file} STREQUAL target)
        message(FATAL_ERROR "${file} is compiled by both ${compiled_by_${file}} and ${target}: "
          "a file of src/ belongs to one layer")
      endif()
      set(compiled_by_${file} ${target})
      cmake_path(GET file PARENT_PATH folder)
      list(APPEND compilers_of_${folder} ${target})
    endforeach()
  endforeach()

  foreach(layer IN LISTS layers)
    zv_link_closure(links ${layer})
    set(allowed)
    foreach(link IN LISTS links)
      if(link IN_LIST layers)
        list(APPEND allowed ${link})
      endif()
    endforeach()
    string(APPEND data "set(ZV_LINKS_${layer} \"${allowed}\")\n")
  endforeach()

  foreach(file IN LISTS all_files)
    cmake_path(GET file PARENT_PATH folder)
    cmake_path(REMOVE_EXTENSION file LAST_ONLY OUTPUT_VARIABLE stem)
    string(REGEX REPLACE "^src/([^/]+).*" "zv_\\1" folder_library ${file})
    set(owner "")
    if(DEFINED compiled_by_${file})
      set(owner ${compiled_by_${file}})
    elseif(file MATCHES "\\.cpp$")
      # A source no library compiles; the check says so.
    elseif(DEFINED compiled_by_${stem}.cpp)
      set(owner ${compiled_by_${stem}.cpp})
    elseif(folder_library IN_LIST layers)
      set(owner ${folder_library})
    else()
      set(compilers ${compilers_of_${folder}})
      list(REMOVE_DUPLICATES compilers)
      list(LENGTH compilers count)
      if(count EQUAL 1)
        set(owner ${compilers})
      endif()
    endif()
    string(APPEND data "set(ZV_OWNER_${file} \"${owner}\")\n")
  endforeach()
  string(APPEND data "set(ZV_FILES \"${all_files}\")\n")

  # Written only when it changes, so that the check runs again only when
  # the links or the files of src/ do.
  set(data_file ${CMAKE_BINARY_DIR}/layers/layers.cmake)
  file(CONFIGURE OUTPUT ${data_file} CONTENT "${data}" @ONLY)
  set(stamp ${CMAKE_BINARY_DIR}/layers/checked)
  list(TRANSFORM all_files PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE depends)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DZV_LAYER_DATA=${data_file} -DZV_SOURCE_DIR=${PROJECT_SOURCE_DIR}
      -P ${ZV_LAYER_CHECK_SCRIPT}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${depends} ${data_file} ${ZV_LAYER_CHECK_SCRIPT}
    COMMENT "Checking the includes of src/ against the layer order"
    VERBATIM)
  add_custom_target(zv_layers DEPENDS ${stamp})
  # Every layer waits for the check, so that any build of the program fails
  # on an include against the order.
  foreach(layer IN LISTS layers)
    add_dependencies(${layer} zv_layers)
  endforeach()
endfunction()

cmake_language(DEFER CALL zv_layer_check)
