# Build settings of the client layer: the built-in server bases and the app id.
set(VELLORAN_PUBLIC_SERVER "http://127.0.0.1:8391" CACHE STRING "Base URL of the public chat server")
set(VELLORAN_DEFAULT_SERVER "http://localhost:8391" CACHE STRING "Base URL of the default chat server")
set(VELLORAN_MAC_SERVER "http://localhost:8395" CACHE STRING "Base URL of the user's Mac")
set(VELLORAN_CAPTURE_BASE "" CACHE STRING "Base URL of a website-screenshot service (empty: the app renders thumbnails itself)")
set(VELLORAN_CLOUD_BASE "http://127.0.0.1:8393" CACHE STRING "Base URL of the maker's account site")
set(VELLORAN_UPDATE_HOST "localhost:8391" CACHE STRING "host:port of the maker's update feed (HTTPS)")
set(VELLORAN_APP_ID "org.velloran.Velloran" CACHE STRING "Reverse-domain app id (keyring service name)")
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/src/models/BuildConfig.cpp
    TARGET_DIRECTORY velloran_core
    PROPERTIES COMPILE_DEFINITIONS
    "VELLORAN_PUBLIC_SERVER=\"${VELLORAN_PUBLIC_SERVER}\";VELLORAN_DEFAULT_SERVER=\"${VELLORAN_DEFAULT_SERVER}\";VELLORAN_MAC_SERVER=\"${VELLORAN_MAC_SERVER}\";VELLORAN_APP_ID=\"${VELLORAN_APP_ID}\";VELLORAN_CLOUD_BASE=\"${VELLORAN_CLOUD_BASE}\";VELLORAN_UPDATE_HOST=\"${VELLORAN_UPDATE_HOST}\";VELLORAN_CAPTURE_BASE=\"${VELLORAN_CAPTURE_BASE}\"")
