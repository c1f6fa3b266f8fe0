# The Store's generated base class: properties.table -> StoreState.h, made at
# build time and compiled (with moc) into velloran_core.
set(VELLORAN_STORE_GEN_DIR ${CMAKE_BINARY_DIR}/generated)
set(VELLORAN_STORE_STATE_H ${VELLORAN_STORE_GEN_DIR}/store/StoreState.h)
add_custom_command(
    OUTPUT ${VELLORAN_STORE_STATE_H}
    COMMAND ${CMAKE_COMMAND}
        -DTABLE=${CMAKE_CURRENT_LIST_DIR}/properties.table
        -DOUT=${VELLORAN_STORE_STATE_H}
        -P ${CMAKE_CURRENT_LIST_DIR}/generate_state.cmake
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/properties.table ${CMAKE_CURRENT_LIST_DIR}/generate_state.cmake
    COMMENT "Generating StoreState.h from properties.table"
    VERBATIM)
target_sources(velloran_core PRIVATE ${VELLORAN_STORE_STATE_H})
target_include_directories(velloran_core PUBLIC ${VELLORAN_STORE_GEN_DIR})
# The generated header alone, for targets that read Store.h without building the core.
add_custom_target(velloran_store_state DEPENDS ${VELLORAN_STORE_STATE_H})
