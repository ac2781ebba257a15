# Unicode case folding for library search.
pkg_check_modules(QM_SONG_LIBS REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(qm_core PUBLIC PkgConfig::QM_SONG_LIBS)
