# Run by cpack once the .deb is made: its Installed-Size, which CPack counts
# with every link at the size of its target (npm's large tools kept twice are
# links), becomes what the files take as dpkg lays them out.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND bash ${CPACK_KESTROVA_PACKAGING_DIR}/debian/installed_size.sh "${deb}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "O tamanho instalado de ${deb} não pôde ser corrigido.")
  endif()
endforeach()
