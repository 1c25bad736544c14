# cmake -DLAYER=name -DSOURCE_ROOT=src -DFILES="a;b" -DALLOWED="core;platform/audio"
#       [-DEXCEPTIONS="file=header;..."] -DSTAMP=file -P CheckIncludes.cmake
cmake_minimum_required(VERSION 3.25)
# Fails when a file of the layer includes a project header from a folder the
# layer may not see. A header's folder is its whole path below src/
# ("platform/audio" for platform/audio/audioengine.h) and must be one of
# ALLOWED exactly: seeing platform/audio/net says nothing of platform/audio.
#
# Both forms of include are read. A quoted one is looked for beside the
# including file first, then under src/, as the compiler looks; one in angle
# brackets only under src/, and it is a system or library header when no file
# there has its name. Includes that name no file under src/ are not ours to
# check (the compiler reports the missing ones).
cmake_path(SET root NORMALIZE "${SOURCE_ROOT}")
set(bad "")
foreach(f IN LISTS FILES)
  file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  get_filename_component(here "${f}" DIRECTORY)
  file(RELATIVE_PATH shown "${root}" "${f}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(written "\"${CMAKE_MATCH_1}\"")
      set(candidates "${here}/${CMAKE_MATCH_1}" "${root}/${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      set(written "<${CMAKE_MATCH_1}>")
      set(candidates "${root}/${CMAKE_MATCH_1}")
    else()
      continue()
    endif()
    set(found "")
    foreach(candidate IN LISTS candidates)
      if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
        cmake_path(SET found NORMALIZE "${candidate}")
        break()
      endif()
    endforeach()
    if(NOT found)
      continue()
    endif()
    cmake_path(IS_PREFIX root "${found}" NORMALIZE inside)
    if(NOT inside)
      continue()
    endif()
    file(RELATIVE_PATH header "${root}" "${found}")
    get_filename_component(folder "${header}" DIRECTORY)
    if(folder IN_LIST ALLOWED)
      continue()
    endif()
    string(REGEX REPLACE "^[\"<](.*)[\">]$" "\\1" path "${written}")
    if("${shown}=${path}" IN_LIST EXCEPTIONS)
      message(STATUS "Layer ${LAYER}: ${shown} still includes ${written} (allowed for now)")
      continue()
    endif()
    if(folder STREQUAL "")
      set(folder "src/")
    endif()
    string(APPEND bad "  ${shown}: #include ${written} is in ${folder}\n")
  endforeach()
endforeach()
if(bad)
  string(REPLACE ";" ", " seen "${ALLOWED}")
  message(FATAL_ERROR "Layer ${LAYER} may include headers of ${seen} only "
                      "(its own folders and those of the layers it links); these are outside them:\n${bad}")
endif()
file(WRITE "${STAMP}" "")
