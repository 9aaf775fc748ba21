# The names the library exports, as its version script (source/libpi_dht.map)
# lists them; the Java native methods only when the library carries the Java
# bridge. For the checks of the built library's interface, in a build and in
# a cmake -P script alike.
function(dht_exported_names out version_script with_jni)
  file(STRINGS ${version_script} map_lines REGEX "^[ \t]+[A-Za-z_][A-Za-z0-9_]*;")
  set(names "")
  foreach(line IN LISTS map_lines)
    string(REGEX REPLACE "^[ \t]+([A-Za-z0-9_]+);.*" "\\1" name "${line}")
    if(name MATCHES "^Java_" AND NOT with_jni)
      continue()
    endif()
    list(APPEND names ${name})
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "no exported names in ${version_script}")
  endif()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
