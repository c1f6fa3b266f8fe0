# Which public key may sign the update feed of a build. The development key's
# private half is in this repository, so it is accepted only for a debug or
# development build whose update host is loopback (the local test server);
# a release build, or one that names any other update host, must be given the
# maker's own key through VELLORAN_UPDATE_PUBLIC_KEY.
#
#   velloran_check_update_key(HOST <host:port> KEY <pem> DEV_KEY <pem> [BUILD_TYPE <type>])
#
# Stops the configuration (FATAL_ERROR) when the key is missing, or when it is
# the development key (by content, wherever the file lies) in a build that may
# not use it.

# True when `host` ("name", "name:port", "[v6]:port") is a loopback address.
function(velloran_update_host_is_loopback host out)
    if(host MATCHES "^(localhost|127\\.[0-9]+\\.[0-9]+\\.[0-9]+|\\[::1\\])(:[0-9]+)?$")
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

function(velloran_check_update_key)
    cmake_parse_arguments(K "" "HOST;KEY;DEV_KEY;BUILD_TYPE" "" ${ARGN})
    if(NOT K_KEY OR NOT EXISTS "${K_KEY}" OR IS_DIRECTORY "${K_KEY}")
        message(FATAL_ERROR "VELLORAN_UPDATE_PUBLIC_KEY (${K_KEY}) is not a readable PEM file.")
    endif()
    # A changed key file configures the build again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${K_KEY}")
    file(READ "${K_KEY}" key_text)
    file(READ "${K_DEV_KEY}" dev_text)
    # Compared without white space, so a copy with other line ends is still the same key.
    string(REGEX REPLACE "[ \t\r\n]" "" key_text "${key_text}")
    string(REGEX REPLACE "[ \t\r\n]" "" dev_text "${dev_text}")
    if(NOT key_text STREQUAL dev_text)
        return()
    endif()
    string(TOUPPER "${K_BUILD_TYPE}" build_type)
    if(build_type STREQUAL "RELEASE" OR build_type STREQUAL "MINSIZEREL")
        message(FATAL_ERROR "A ${K_BUILD_TYPE} build cannot trust the development update key, whose private "
            "half is public: set VELLORAN_UPDATE_PUBLIC_KEY to the maker's public key.")
    endif()
    velloran_update_host_is_loopback("${K_HOST}" loopback)
    if(NOT loopback)
        message(FATAL_ERROR "VELLORAN_UPDATE_HOST (${K_HOST}) is not loopback, so the update feed cannot be "
            "signed with the development key, whose private half is public: set VELLORAN_UPDATE_PUBLIC_KEY "
            "to the maker's public key.")
    endif()
endfunction()
