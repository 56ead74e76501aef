# `make release`: the signed update the updater installs, built from this
# build's install tree for its update source (KESTROVA_UPDATE_ENDPOINT and
# KESTROVA_UPDATE_PUBKEY). The signing key comes from the environment.
# release-checks makes only the checks, and builds nothing: `make release`
# runs it before the program is built.
set(KESTROVA_RELEASE_ARGUMENTS
    --build ${CMAKE_BINARY_DIR} --out ${CMAKE_BINARY_DIR}/release --version ${PROJECT_VERSION}
    --endpoint ${KESTROVA_UPDATE_ENDPOINT} --pubkey ${KESTROVA_UPDATE_PUBKEY}
    --max-archive-mib ${KESTROVA_UPDATE_MAX_ARCHIVE_MIB}
    --notes-table ${PROJECT_SOURCE_DIR}/web/src/ui/settings/release_notes.ts)
add_custom_target(release-checks COMMAND bash ${KESTROVA_PACKAGING_DIR}/release.sh --checks-only
                                         ${KESTROVA_RELEASE_ARGUMENTS} USES_TERMINAL VERBATIM)
add_custom_target(release COMMAND bash ${KESTROVA_PACKAGING_DIR}/release.sh ${KESTROVA_RELEASE_ARGUMENTS} USES_TERMINAL
                                  VERBATIM)
