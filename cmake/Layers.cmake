# One static library per layer, its sources taken from the layer's folders, so
# adding a file never needs an edit here. The link lines keep the layers
# apart (the engine libraries see no Qt, the logic sees Qt Core only), and
# they also say which headers a layer may include: those of its own folders
# and of the layers it links, directly or through another layer. A file that
# includes a header of any other layer (one above its own, or one beside it)
# fails the build.
#
# Folders are whole paths: a layer of platform/audio/net sees none of
# platform/audio, and a layer of platform sees none of platform/desktop
# unless it links that layer. Each folder belongs to one layer (its files are
# taken without the subfolders).
#
# Each layer has an include root of its own in the build folder, holding
# links to its own headers only, and exports it to the layers that link it:
# the compiler finds no header of a layer that is not linked. The check
# below, run before each layer is compiled, says which include is wrong and
# why, before the compiler's "file not found".

# The folders of the layers reachable through `links`, walked through the
# link lines of the project's own libraries (an interface library that only
# groups layers, such as wavelark_logic, passes its layers on).
function(wavelark_layer_folders_linked out)
  set(folders)
  set(visited)
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue target)
    if(NOT target MATCHES "^wavelark_" OR NOT TARGET ${target} OR target IN_LIST visited)
      continue()
    endif()
    list(APPEND visited ${target})
    get_target_property(dirs ${target} WAVELARK_LAYER_DIRS)
    if(dirs)
      list(APPEND folders ${dirs})
    endif()
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(APPEND queue ${links})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES folders)
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# wavelark_layer(name DIRS folder... [LINKS library...] [QT]
#                [ALLOW_INCLUDE file=header...])
# ALLOW_INCLUDE lets one file of the layer keep one include the rule above
# forbids, until that file can change: `file` relative to src/, `header` as
# the file writes it. Each use is printed at every check.
function(wavelark_layer name)
  cmake_parse_arguments(L "QT" "" "DIRS;LINKS;ALLOW_INCLUDE" ${ARGN})
  set(files)
  foreach(dir IN LISTS L_DIRS)
    file(GLOB found CONFIGURE_DEPENDS
         ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/src/${dir}/*.h)
    list(APPEND files ${found})
  endforeach()
  # A layer whose folders hold no code yet still links as an empty library.
  set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_layer.cpp)
  # Written only when missing: rewriting it at every configure would relink
  # every target on each run of the build script.
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "// layer ${name}\n")
  endif()
  add_library(${name} STATIC ${files} ${stub})
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  foreach(file IN LISTS files)
    if(file MATCHES "\\.h$")
      file(RELATIVE_PATH header ${PROJECT_SOURCE_DIR}/src ${file})
      get_filename_component(folder ${root}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${folder})
      if(NOT EXISTS ${root}/${header})
        file(CREATE_LINK ${file} ${root}/${header} SYMBOLIC)
      endif()
    endif()
  endforeach()
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${L_LINKS})
  set_target_properties(${name} PROPERTIES WAVELARK_LAYER_DIRS "${L_DIRS}")
  if(L_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()

  wavelark_layer_folders_linked(seen ${L_LINKS})
  set(allowed ${L_DIRS} ${seen})
  list(REMOVE_DUPLICATES allowed)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_includes.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYER=${name} -DSOURCE_ROOT=${PROJECT_SOURCE_DIR}/src
            "-DFILES=${files}" "-DALLOWED=${allowed}" "-DEXCEPTIONS=${L_ALLOW_INCLUDE}"
            -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    COMMENT "Checking the includes of ${name}" VERBATIM)
  add_custom_target(${name}_includes DEPENDS ${stamp})
  add_dependencies(${name} ${name}_includes)
endfunction()
