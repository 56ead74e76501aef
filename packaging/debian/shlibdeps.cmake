# Read by cpack as it starts: Depends gains the shared libraries of the
# program's own binaries and of the Node runtime it ships, by dpkg-shlibdeps.
# (CPack's own SHLIBDEPS runs `file` on every packaged file, which takes many
# minutes for the thousands of files of the npm packages.)
if(CPACK_GENERATOR STREQUAL "DEB")
  set(work "${CPACK_PACKAGE_DIRECTORY}/shlibdeps")
  file(REMOVE_RECURSE "${work}")
  file(WRITE "${work}/debian/control" "Source: kestrova\n\nPackage: kestrova\nArchitecture: any\n")
  include("${CPACK_KESTROVA_BINARIES_FILE}")
  execute_process(COMMAND dpkg-shlibdeps -O --ignore-missing-info ${binaries} WORKING_DIRECTORY "${work}"
                  OUTPUT_VARIABLE shlibs ERROR_VARIABLE problem RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT shlibs MATCHES "^shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps não calculou as dependências do pacote: ${problem}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${CMAKE_MATCH_1}")
  file(REMOVE_RECURSE "${work}")
endif()
