# The Access test files, kept xz-compressed in tests/data/mdb/, unpacked into the build for the
# tests and the fuzz seeds: target velkor_test_mdb, folder VELKOR_MDB_FIXTURES.
set(VELKOR_MDB_FIXTURES ${CMAKE_BINARY_DIR}/testdata/mdb)
set(_velkor_mdb_names nwind-jet3 datetest-jet4 damaged/hang damaged/hostile-loco damaged/nullmap)
set(_velkor_mdb_files)
foreach(n ${_velkor_mdb_names})
  set(src ${PROJECT_SOURCE_DIR}/tests/data/mdb/${n}.mdb.xz)
  set(out ${VELKOR_MDB_FIXTURES}/${n}.mdb)
  get_filename_component(outdir ${out} DIRECTORY)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND sh -c "xz -dc '${src}' > '${out}.part' && mv '${out}.part' '${out}'"
    DEPENDS ${src} VERBATIM)
  list(APPEND _velkor_mdb_files ${out})
endforeach()
add_custom_target(velkor_test_mdb DEPENDS ${_velkor_mdb_files})
