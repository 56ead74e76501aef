# `make release`: the signed update the updater installs, built from this
# build's install tree for its update source (KESTROVA_UPDATE_ENDPOINT and
# KESTROVA_UPDATE_PUBKEY). The signing key comes from the environment.
add_custom_target(
  release
  COMMAND bash ${KESTROVA_PACKAGING_DIR}/release.sh --build ${CMAKE_BINARY_DIR} --out ${CMAKE_BINARY_DIR}/release
          --version ${PROJECT_VERSION} --endpoint ${KESTROVA_UPDATE_ENDPOINT} --pubkey ${KESTROVA_UPDATE_PUBKEY}
          --max-archive-mib ${KESTROVA_UPDATE_MAX_ARCHIVE_MIB}
          --notes-table ${PROJECT_SOURCE_DIR}/web/src/ui/settings/release_notes.ts
  USES_TERMINAL VERBATIM)
