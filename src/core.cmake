# Extra resources and settings of velloran_core, included right after the target.

# --- UI text translations ------------------------------------------------------
# The .ts files are the source of truth and are edited by hand: only lrelease
# runs here (never lupdate, which would rewrite them). The compiled .qm files
# are embedded under ":/i18n".
set(VELLORAN_TS_FILES
    ${CMAKE_CURRENT_SOURCE_DIR}/resources/translations/velloran_de.ts
    ${CMAKE_CURRENT_SOURCE_DIR}/resources/translations/velloran_fr.ts
    ${CMAKE_CURRENT_SOURCE_DIR}/resources/translations/velloran_es.ts)
set_source_files_properties(${VELLORAN_TS_FILES} PROPERTIES
    OUTPUT_LOCATION ${CMAKE_CURRENT_BINARY_DIR}/translations)
qt_add_lrelease(velloran_core
    TS_FILES ${VELLORAN_TS_FILES}
    QM_FILES_OUTPUT_VARIABLE VELLORAN_QM_FILES
    OPTIONS -silent
    NO_GLOBAL_TARGET)
qt_add_resources(velloran_core velloran_translations
    PREFIX /i18n
    BASE ${CMAKE_CURRENT_BINARY_DIR}/translations
    FILES ${VELLORAN_QM_FILES})

# --- version ---------------------------------------------------------------------
set(VELLORAN_BUILD_NUMBER "1" CACHE STRING "Build number shown beside the app version")
target_compile_definitions(velloran_core PUBLIC
    APP_VERSION="${PROJECT_VERSION}"
    VELLORAN_BUILD_NUMBER="${VELLORAN_BUILD_NUMBER}")

# --- QR codes: libqrencode makes them, zxing-cpp reads them, both in the QR module (src/qr)

# --- the modules loaded on first use (src/codecs, src/audio, src/qr) ----------------
# Looked for beside the installed executable (the install rules' library folder),
# then in the build tree.
include(GNUInstallDirs)
set(VELLORAN_MODULES_BUILD_DIR ${CMAKE_BINARY_DIR}/lib/velloran)
set(VELLORAN_MODULES_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/velloran)
file(RELATIVE_PATH VELLORAN_MODULES_RELDIR "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}/velloran")
set_source_files_properties(src/util/LazyModule.cpp PROPERTIES COMPILE_DEFINITIONS
    "VELLORAN_MODULES_RELDIR=\"${VELLORAN_MODULES_RELDIR}\";VELLORAN_MODULES_BUILD_DIR=\"${VELLORAN_MODULES_BUILD_DIR}\"")
