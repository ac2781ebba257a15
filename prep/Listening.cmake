# Lyrics by listening needs whisper.cpp; without it the build keeps the interface and reports
# that the feature is not included.
find_package(whisper CONFIG QUIET)
if(NOT TARGET whisper)
    find_path(QM_WHISPER_INCLUDE_DIR whisper.h)
    find_library(QM_WHISPER_LIBRARY whisper)
    if(QM_WHISPER_INCLUDE_DIR AND QM_WHISPER_LIBRARY)
        add_library(whisper UNKNOWN IMPORTED)
        set_target_properties(whisper PROPERTIES
            IMPORTED_LOCATION "${QM_WHISPER_LIBRARY}"
            INTERFACE_INCLUDE_DIRECTORIES "${QM_WHISPER_INCLUDE_DIR}")
    endif()
endif()

if(TARGET whisper)
    message(STATUS "Lyrics by listening: with whisper.cpp")
    target_link_libraries(qm_core PUBLIC whisper)
    target_compile_definitions(qm_core PUBLIC QM_HAVE_WHISPER=1)
else()
    message(STATUS "Lyrics by listening: whisper.cpp not found, left out")
endif()
