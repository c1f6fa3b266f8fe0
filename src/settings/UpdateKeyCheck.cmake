# Which public key may sign the update feed of a build. The development key's
# private half is in this repository, so it is accepted only for a build whose
# update host is loopback (the local test server), and there only when the build
# is not optimised (Debug, or no build type and no -O flag) or is a development
# build (DEVELOPMENT true: the option VELLORAN_DEVELOPMENT, which scripts/build
# sets). A Release or MinSizeRel build, or one that names any other update host,
# must be given the maker's own key through VELLORAN_UPDATE_PUBLIC_KEY.
#
#   velloran_check_update_key(HOST <host:port> KEY <pem> DEV_KEY <pem> [BUILD_TYPE <type>]
#                             [FLAGS <compiler flags>] [DEVELOPMENT <bool>])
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

# True when a build of this type with these compiler flags is optimised: any
# build type but Debug, or a -O flag other than -O0 and -Og.
function(velloran_build_is_optimised build_type flags out)
    string(TOUPPER "${build_type}" type)
    if(NOT (type STREQUAL "" OR type STREQUAL "DEBUG"))
        set(${out} TRUE PARENT_SCOPE)
    elseif(" ${flags} " MATCHES "[ \t]-O([1-3sz]|fast)?[ \t]")
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

function(velloran_check_update_key)
    cmake_parse_arguments(K "" "HOST;KEY;DEV_KEY;BUILD_TYPE;FLAGS;DEVELOPMENT" "" ${ARGN})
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
    velloran_build_is_optimised("${K_BUILD_TYPE}" "${K_FLAGS}" optimised)
    if(optimised AND NOT K_DEVELOPMENT)
        message(FATAL_ERROR "An optimised build (${K_BUILD_TYPE}) trusts the development update key, whose "
            "private half is public, only as a development and test build: configure with "
            "-DVELLORAN_DEVELOPMENT=ON (scripts/build does), or set VELLORAN_UPDATE_PUBLIC_KEY to the maker's "
            "public key.")
    endif()
    velloran_update_host_is_loopback("${K_HOST}" loopback)
    if(NOT loopback)
        message(FATAL_ERROR "VELLORAN_UPDATE_HOST (${K_HOST}) is not loopback, so the update feed cannot be "
            "signed with the development key, whose private half is public: set VELLORAN_UPDATE_PUBLIC_KEY "
            "to the maker's public key.")
    endif()
endfunction()
