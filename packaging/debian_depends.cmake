# The Depends field of the Debian package, worked out from the binaries it
# ships: the shared libraries they need and the newest symbol version they use
# of each. dpkg-shlibdeps does this on the build machine's own architecture,
# but for a cross build it only finds the cross toolchain's libraries, which
# name the build machine's C library (2.36) rather than the oldest one the
# binaries run on (Raspberry Pi OS 11 has 2.31).
#
# Run by CPack (through the generated project config file) with DHT_READELF,
# DHT_PACKAGE_BINARIES (the shipped ELF files) and DHT_OWN_SONAMES (libraries
# the package itself provides) set; sets CPACK_DEBIAN_PACKAGE_DEPENDS.

cmake_policy(VERSION 3.25)

function(dht_debian_depends readelf binaries own_sonames out_var)
  set(needed "")
  set(glibc_version "")
  set(glibcxx_used FALSE)
  foreach(binary IN LISTS binaries)
    execute_process(COMMAND ${readelf} --dynamic --wide ${binary}
      OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "readelf could not read ${binary}")
    endif()
    string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" lines "${dynamic}")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" soname "${line}")
      if(NOT soname IN_LIST own_sonames)
        list(APPEND needed ${soname})
      endif()
    endforeach()
    execute_process(COMMAND ${readelf} --version-info --wide ${binary}
      OUTPUT_VARIABLE versions RESULT_VARIABLE result)
    string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" names "${versions}")
    foreach(name IN LISTS names)
      string(REGEX REPLACE "Name: GLIBC_" "" version "${name}")
      if(glibc_version STREQUAL "" OR version VERSION_GREATER glibc_version)
        set(glibc_version ${version})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES needed)

  set(packages "")
  foreach(soname IN LISTS needed)
    if(soname MATCHES "^(libc\\.so\\.6|libm\\.so\\.6|libdl\\.so\\.2|libpthread\\.so\\.0|librt\\.so\\.1|ld-linux.*)$")
      set(package "libc6")
    elseif(soname STREQUAL "libstdc++.so.6")
      set(package "libstdc++6")
    elseif(soname STREQUAL "libgcc_s.so.1")
      set(package "libgcc-s1")
    elseif(soname STREQUAL "libmosquitto.so.1")
      # dht-read's MQTT; 2.0 for its TLS and option calls.
      set(package "libmosquitto1 (>= 2.0)")
    else()
      message(FATAL_ERROR "No Debian package known for ${soname}, needed by a shipped binary")
    endif()
    if(package STREQUAL "libc6" AND NOT glibc_version STREQUAL "")
      set(package "libc6 (>= ${glibc_version})")
    endif()
    list(APPEND packages "${package}")
  endforeach()
  list(REMOVE_DUPLICATES packages)
  list(SORT packages)
  list(JOIN packages ", " depends)
  set(${out_var} "${depends}" PARENT_SCOPE)
endfunction()
