# Rubber Band shifts the pitch for the pitch shifter and the auto-tune.
pkg_check_modules(QM_EFFECTS_LIBS REQUIRED IMPORTED_TARGET rubberband)
target_link_libraries(qm_sound_path PUBLIC PkgConfig::QM_EFFECTS_LIBS)
