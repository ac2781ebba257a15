# Loudness measurement and MP3 encoding for export.
pkg_check_modules(QM_EXPORT_LIBS REQUIRED IMPORTED_TARGET libebur128 lame)
target_link_libraries(qm_sound_path PUBLIC PkgConfig::QM_EXPORT_LIBS)
