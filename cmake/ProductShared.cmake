# Tests, benches and tools link the product code as three shared libraries
# instead of a static copy each: a test program then holds only its own code,
# so the build folder stays small and each link takes a moment. The app itself
# keeps linking the static libraries (its start does not pay for relocations).
#
#   velloran_core_shared        velloran_core
#   velloran_screens_shared     every other static library under src/ (screens,
#                               their QML plugins and resources, components, app)
#   velloran_localserver_shared velloran_localserver
#
# velloran_link_product_shared(<dir>...) then swaps those names for the shared
# ones in every target defined under the given folders.

# Every processed folder at or below a folder.
function(_velloran_folders dir out)
    set(found ${dir})
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        _velloran_folders(${sub} more)
        list(APPEND found ${more})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# Targets defined in the folders below <prefix> (a path under the source
# folder, which need not be a folder of its own), of one type or of any ("").
function(_velloran_targets_under prefix type out)
    _velloran_folders(${CMAKE_SOURCE_DIR} folders)
    set(found)
    foreach(dir IN LISTS folders)
        if(NOT (dir STREQUAL prefix OR dir MATCHES "^${prefix}/"))
            continue()
        endif()
        get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(t IN LISTS targets)
            get_target_property(ttype ${t} TYPE)
            if(type STREQUAL "" OR ttype STREQUAL type)
                list(APPEND found ${t})
            endif()
        endforeach()
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# A shared library holding every object of the given static libraries. Their
# usage requirements (include folders, definitions, external libraries) pass
# on to its users; the static libraries themselves do not.
function(_velloran_shared_of name)
    cmake_parse_arguments(S "" "" "STATIC;SHARED_DEPS;EXTERNAL" ${ARGN})
    set(stub ${CMAKE_BINARY_DIR}/product_shared/${name}.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT "// ${name}: objects come from the static libraries.\n")
    add_library(${name} SHARED ${stub})
    # The shared dependencies come first on the link line, so the static
    # libraries after them pull in nothing those already define.
    target_link_libraries(${name} PUBLIC ${S_SHARED_DEPS} ${S_EXTERNAL})
    set(whole)
    foreach(lib IN LISTS S_STATIC)
        list(APPEND whole "$<TARGET_FILE:${lib}>")
        add_dependencies(${name} ${lib})
        # Include folders, definitions and compile options of each library.
        target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${name} INTERFACE $<TARGET_PROPERTY:${lib},INTERFACE_COMPILE_DEFINITIONS>)
        # Linking the static library PRIVATE brings its object libraries
        # (QML resources, plugin registration) and its own external libraries
        # into the shared one; after the whole archives it adds nothing twice.
        target_link_libraries(${name} PRIVATE ${lib})
    endforeach()
    target_link_options(${name} PRIVATE
        "LINKER:--whole-archive" ${whole} "LINKER:--no-whole-archive"
        "LINKER:-Bsymbolic-functions" "LINKER:--no-undefined")
    set_target_properties(${name} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
        AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endfunction()

function(velloran_product_shared_libraries)
    set(external
        Qt6::Core Qt6::Concurrent Qt6::Network Qt6::WebSockets Qt6::Gui Qt6::DBus
        Qt6::Qml Qt6::Quick Qt6::QuickControls2 Qt6::Svg Qt6::Multimedia
        Qt6::WebEngineQuick Qt6::WebChannel
        QCoro6::Core QCoro6::Network QCoro6::WebSockets QCoro6::DBus QCoro6::Qml QCoro6::Quick
        qt6keychain OpenSSL::Crypto simdjson::simdjson ICU::uc)
    _velloran_shared_of(velloran_core_shared STATIC velloran_core EXTERNAL ${external})

    _velloran_targets_under(${CMAKE_SOURCE_DIR}/src STATIC_LIBRARY screens)
    _velloran_shared_of(velloran_screens_shared STATIC ${screens}
        SHARED_DEPS velloran_core_shared EXTERNAL ${external})

    _velloran_targets_under(${CMAKE_SOURCE_DIR}/tools/localserver STATIC_LIBRARY localserver)
    _velloran_shared_of(velloran_localserver_shared STATIC ${localserver}
        EXTERNAL Qt6::Core Qt6::Network Qt6::Gui OpenSSL::Crypto)

    set(VELLORAN_PRODUCT_STATIC_CORE velloran_core PARENT_SCOPE)
    set(VELLORAN_PRODUCT_STATIC_SCREENS ${screens} PARENT_SCOPE)
    set(VELLORAN_PRODUCT_STATIC_LOCALSERVER ${localserver} PARENT_SCOPE)
endfunction()

# Replaces the product's static libraries by the shared ones in a list of
# link items; each shared library appears once.
function(_velloran_swap_links in out)
    set(result)
    foreach(item IN LISTS ${in})
        set(swapped ${item})
        if(item IN_LIST VELLORAN_PRODUCT_STATIC_CORE)
            set(swapped velloran_core_shared)
        elseif(item IN_LIST VELLORAN_PRODUCT_STATIC_SCREENS)
            set(swapped velloran_screens_shared)
        elseif(item IN_LIST VELLORAN_PRODUCT_STATIC_LOCALSERVER)
            set(swapped velloran_localserver_shared)
        endif()
        if(NOT swapped IN_LIST result OR NOT swapped MATCHES "_shared$")
            list(APPEND result ${swapped})
        endif()
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

function(velloran_link_product_shared)
    velloran_product_shared_libraries()
    foreach(dir IN LISTS ARGN)
        _velloran_targets_under(${CMAKE_SOURCE_DIR}/${dir} "" targets)
        foreach(t IN LISTS targets)
            get_target_property(type ${t} TYPE)
            foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
                if(type STREQUAL "INTERFACE_LIBRARY" AND prop STREQUAL "LINK_LIBRARIES")
                    continue()
                endif()
                get_target_property(links ${t} ${prop})
                if(links)
                    _velloran_swap_links(links swapped)
                    set_property(TARGET ${t} PROPERTY ${prop} ${swapped})
                endif()
            endforeach()
        endforeach()
    endforeach()
endfunction()
