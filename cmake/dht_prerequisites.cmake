# What this configuration needs from the machine beyond cmake, make and the
# compiler, checked before any folder is configured, so that everything that
# is missing is named in one message with the apt-get command that installs
# it, rather than one failed configure at a time. Each option lists here what
# it brings in; the folders find the same things again (the results are
# cached) and may then require them.
#
# To add an optional dependency: state it under the option that brings it in,
# with dht_need_program (a program on the PATH), dht_need_file (a file a
# package installs) or dht_need (found by other means, e.g. find_package),
# each with the Debian package that provides it and what it is for.

set_property(GLOBAL PROPERTY DHT_MISSING_PACKAGES "")
set_property(GLOBAL PROPERTY DHT_MISSING_REASONS "")

# Records PACKAGE as missing, for WHY, unless the variable FOUND_VAR is true.
function(dht_need found_var package why)
  if(NOT ${found_var})
    set_property(GLOBAL APPEND PROPERTY DHT_MISSING_PACKAGES ${package})
    set_property(GLOBAL APPEND PROPERTY DHT_MISSING_REASONS "  ${package}: ${why}")
  endif()
endfunction()

function(dht_need_program var program package why)
  find_program(${var} ${program})
  dht_need(${var} ${package} "${why}")
endfunction()

# A file of this machine, also in cross builds (hence outside the find root).
function(dht_need_file var file directory package why)
  find_file(${var} ${file} PATHS ${directory} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  dht_need(${var} ${package} "${why}")
endfunction()

# --- What each option needs --------------------------------------------------

# Cross builds run their test programs, and dht-read for its manual page,
# through QEMU's user-mode emulator.
if(CMAKE_CROSSCOMPILING_EMULATOR AND (DHT_BUILD_TESTS OR DHT_PACKAGE_TESTS
    OR (DHT_BUILD_PACKAGE AND DHT_BUILD_TOOLS)))
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 dht_emulator)
  dht_need_program(DHT_EMULATOR ${dht_emulator} qemu-user "runs the ${CMAKE_SYSTEM_PROCESSOR} programs here")
endif()

if(DHT_BUILD_JAVA)
  find_package(Java 11 QUIET COMPONENTS Runtime Development)
  dht_need(Java_FOUND openjdk-17-jdk-headless "the JDK (javac, jar, javadoc, jni.h) builds the jar (DHT_BUILD_JAVA)")
endif()

if(DHT_BUILD_TESTS)
  if(CMAKE_CROSSCOMPILING)
    dht_need_file(DHT_GOOGLETEST_SOURCES CMakeLists.txt /usr/src/googletest googletest
      "GoogleTest's sources, compiled for the target (DHT_BUILD_TESTS)")
  else()
    find_package(GTest QUIET)
    dht_need(GTest_FOUND libgtest-dev "GoogleTest (DHT_BUILD_TESTS)")
  endif()
  dht_need(CMAKE_READELF binutils "readelf checks the library's interface (DHT_BUILD_TESTS)")
  if(DHT_BUILD_JAVA)
    dht_need_file(DHT_JUNIT_CONSOLE junit-platform-console-standalone.jar /usr/share/java junit5
      "JUnit 5 runs the Java tests (DHT_BUILD_TESTS with DHT_BUILD_JAVA)")
  endif()
endif()

if(DHT_BUILD_PACKAGE AND DHT_BUILD_TOOLS)
  dht_need_program(DHT_HELP2MAN help2man help2man "makes dht-read's manual page (DHT_BUILD_PACKAGE)")
endif()

# dht-read's MQTT (DHT_MQTT): a host build finds libmosquitto here (a Pi
# build fetches the Pi's in tools/dht-read). Its tests publish to a real
# broker: mosquitto, with its clients, openssl for the TLS test's
# certificates and a JSON parser (host builds); mosquitto_sub takes what an
# emulated dht-read publishes (Pi test builds).
if(DHT_BUILD_TOOLS AND NOT DHT_MQTT STREQUAL "OFF")
  set(dht_mqtt_expected ON)
  if(NOT CMAKE_CROSSCOMPILING)
    find_path(DHT_MOSQUITTO_INCLUDE_DIR mosquitto.h)
    find_library(DHT_MOSQUITTO_LIBRARY mosquitto)
    if(DHT_MQTT STREQUAL "ON" OR DHT_BUILD_PACKAGE)
      # A package is what users install: its dht-read has MQTT unless the
      # build says otherwise (-DDHT_MQTT=OFF), never by a missing package.
      set(dht_mqtt_why "libmosquitto: dht-read's MQTT (DHT_MQTT ON, or the package's; -DDHT_MQTT=OFF for one without)")
      dht_need(DHT_MOSQUITTO_INCLUDE_DIR libmosquitto-dev "${dht_mqtt_why}")
      dht_need(DHT_MOSQUITTO_LIBRARY libmosquitto-dev "${dht_mqtt_why}")
    elseif(NOT DHT_MOSQUITTO_INCLUDE_DIR OR NOT DHT_MOSQUITTO_LIBRARY)
      set(dht_mqtt_expected OFF)
    endif()
  endif()
  if(DHT_BUILD_TESTS AND dht_mqtt_expected)
    dht_need_program(DHT_MOSQUITTO mosquitto mosquitto "the broker of dht-read's MQTT tests")
    dht_need_program(DHT_MOSQUITTO_SUB mosquitto_sub mosquitto-clients
      "takes what dht-read publishes in its MQTT tests")
    if(NOT CMAKE_CROSSCOMPILING)
      dht_need_program(DHT_MOSQUITTO_PASSWD mosquitto_passwd mosquitto
        "the logins of the MQTT tests' broker")
      dht_need_program(DHT_OPENSSL openssl openssl "makes the MQTT TLS test's certificates")
      find_package(nlohmann_json 3 QUIET)
      dht_need(nlohmann_json_FOUND nlohmann-json3-dev "reads the MQTT tests' messages")
    endif()
  endif()
endif()

if(DHT_PACKAGE_TESTS)
  dht_need_program(DHT_SYSTEMD_ANALYZE systemd-analyze systemd
    "checks the package's service (DHT_PACKAGE_TESTS)")
  dht_need_program(DHT_LINTIAN lintian lintian "lints the package (DHT_PACKAGE_TESTS)")
  dht_need_program(DHT_PKG_CONFIG pkg-config pkgconf "builds a caller with pkg-config (DHT_PACKAGE_TESTS)")
endif()

# --- All of it in one message ------------------------------------------------

get_property(dht_missing_packages GLOBAL PROPERTY DHT_MISSING_PACKAGES)
if(dht_missing_packages)
  list(REMOVE_DUPLICATES dht_missing_packages)
  list(JOIN dht_missing_packages " " dht_missing_packages)
  get_property(dht_missing_reasons GLOBAL PROPERTY DHT_MISSING_REASONS)
  list(JOIN dht_missing_reasons "\n" dht_missing_reasons)
  message(FATAL_ERROR "This configuration needs packages that are not installed:\n"
    "${dht_missing_reasons}\n"
    "Install them as root (sudo, or su -c '...'):\n"
    "  apt-get install ${dht_missing_packages}\n"
    "or switch off the options that need them (BUILDING.md lists the options).")
endif()
