# One static library per layer, its sources taken from the layer's folders, so
# adding a file never needs an edit here. The link lines keep the layers
# apart (the engine libraries see no Qt, the logic sees Qt Core only), and
# SEES names the folders whose headers a layer may include: a file that
# includes a header of a layer above its own fails the build.
function(wavelark_layer name)
  cmake_parse_arguments(L "QT" "" "DIRS;LINKS;SEES" ${ARGN})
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
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${L_LINKS})
  if(L_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()

  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_includes.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYER=${name} "-DFILES=${files}" "-DALLOWED=${L_DIRS};${L_SEES}"
            -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    COMMENT "Checking the includes of ${name}" VERBATIM)
  add_custom_target(${name}_includes DEPENDS ${stamp})
  add_dependencies(${name} ${name}_includes)
endfunction()
