# One static library per layer, its sources taken from the layer's folders, so
# adding a file never needs an edit here. The link lines are what keep the
# layers apart: the engine libraries see no Qt, the logic sees Qt Core only.
function(wavelark_layer name)
  cmake_parse_arguments(L "QT" "" "DIRS;LINKS" ${ARGN})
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
endfunction()
