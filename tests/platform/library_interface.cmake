# Checks the dynamic interface of the built library with readelf:
#   - the defined dynamic symbols are exactly the names of the library's
#     version script (its Java native methods only when built with the Java
#     bridge);
#   - its only NEEDED entry is libc.so.6 (not checked in a sanitizer build,
#     which needs the sanitizer runtimes as well);
#   - every undefined symbol is one of libc's (versioned from libc.so.6), a
#     weak hook of the toolchain's start files, or, in a sanitizer build, one
#     of the sanitizer runtimes'.
#
# cmake -DREADELF=<readelf> -DLIBRARY=<libpi_dht.so> -DVERSION_SCRIPT=<libpi_dht.map>
#       -DWITH_JNI=<bool> -DSANITIZE=<bool> -P library_interface.cmake

cmake_minimum_required(VERSION 3.25)

foreach(input READELF LIBRARY VERSION_SCRIPT)
  if(NOT ${input})
    message(FATAL_ERROR "${input} not given")
  endif()
endforeach()

# The names the version script exports.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/dht_exported_names.cmake)
dht_exported_names(expected ${VERSION_SCRIPT} "${WITH_JNI}")

# Weak references the compiler's start files make; nothing needs them.
set(start_file_hooks __gmon_start__ _ITM_deregisterTMCloneTable _ITM_registerTMCloneTable)

function(readelf out)
  execute_process(COMMAND ${READELF} --wide ${ARGN} ${LIBRARY}
    OUTPUT_VARIABLE text ERROR_VARIABLE error RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${READELF} ${ARGN} failed: ${error}")
  endif()
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

set(failures "")

# Which file each needed symbol version comes from.
readelf(version_lines --version-info)
set(file "")
foreach(line IN LISTS version_lines)
  if(line MATCHES "File: ([^ ]+)")
    set(file "${CMAKE_MATCH_1}")
  elseif(line MATCHES "Name: ([^ ]+)" AND file)
    set(version_file_${CMAKE_MATCH_1} "${file}")
  endif()
endforeach()

readelf(symbol_lines --dyn-syms)
set(defined "")
foreach(line IN LISTS symbol_lines)
  #  Num: Value Size Type Bind Vis Ndx Name
  if(NOT line MATCHES "^ *[0-9]+: +[0-9a-fA-F]+ +[0-9a-fA-Fx]+ +[A-Z_0-9]+ +([A-Z_0-9]+) +[A-Z_0-9]+ +([A-Z_0-9]+) +([^ ]+)")
    continue()
  endif()
  set(bind "${CMAKE_MATCH_1}")
  set(section "${CMAKE_MATCH_2}")
  set(name "${CMAKE_MATCH_3}")
  if(bind STREQUAL "LOCAL")
    continue()
  endif()
  set(version "")
  if(name MATCHES "^([^@]+)@@?(.+)$")
    set(name "${CMAKE_MATCH_1}")
    set(version "${CMAKE_MATCH_2}")
  endif()
  if(NOT section STREQUAL "UND")
    list(APPEND defined "${name}")
  elseif(version AND "${version_file_${version}}" STREQUAL "libc.so.6")
    # libc's
  elseif(bind STREQUAL "WEAK" AND name IN_LIST start_file_hooks)
    # the start files'
  elseif(SANITIZE AND name MATCHES "^__(asan|ubsan|lsan|sanitizer)_")
    # the sanitizer runtimes'
  else()
    if(version)
      set(from "version ${version} of ${version_file_${version}}")
    else()
      set(from "no version, so from no library in particular")
    endif()
    string(APPEND failures "  undefined symbol ${name} (${bind}, ${from}) is not libc's\n")
  endif()
endforeach()

list(SORT expected)
list(SORT defined)
list(REMOVE_DUPLICATES defined)
foreach(name IN LISTS expected)
  if(NOT name IN_LIST defined)
    string(APPEND failures "  ${name} is not exported\n")
  endif()
endforeach()
foreach(name IN LISTS defined)
  if(NOT name IN_LIST expected)
    string(APPEND failures "  ${name} is exported but is not part of the interface\n")
  endif()
endforeach()

if(NOT SANITIZE)
  readelf(dynamic_lines --dynamic)
  set(needed "")
  foreach(line IN LISTS dynamic_lines)
    if(line MATCHES "\\(NEEDED\\).*\\[(.+)\\]")
      list(APPEND needed "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT needed STREQUAL "libc.so.6")
    string(APPEND failures "  NEEDED is [${needed}], not just libc.so.6\n")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "${LIBRARY}:\n${failures}")
endif()
message(STATUS "${LIBRARY}: exports ${defined}")
