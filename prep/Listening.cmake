# Lyrics by listening needs whisper.cpp. scripts/fetch-whisper puts its source (with ggml) in
# third_party/whisper.cpp and it is built here; a build without that tree looks for an installed
# copy, and without either it keeps the interface and reports that the feature is not included.
set(QM_WHISPER_SOURCE "${CMAKE_SOURCE_DIR}/third_party/whisper.cpp")

# A function, so that the options set for it stay out of the rest of the build.
function(qm_add_whisper_source)
    # Its options are plain variables here; its CMake minimum predates option() honouring them.
    set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
    # Shared, so that ggml can choose its CPU code when the program runs: one module per x86-64
    # level sits in the build's bin folder and the processor takes the best it can run. A sanitized
    # tree runs its tests where it is built: its CPU code, built in, is for this processor alone.
    set(BUILD_SHARED_LIBS ON)
    if(QM_SANITIZE STREQUAL "")
        set(GGML_BACKEND_DL ON)
        set(GGML_CPU_ALL_VARIANTS ON)
        set(GGML_NATIVE OFF)
    else()
        set(GGML_BACKEND_DL OFF)
        set(GGML_CPU_ALL_VARIANTS OFF)
        set(GGML_NATIVE ON)
    endif()
    set(WHISPER_BUILD_TESTS OFF)
    set(WHISPER_BUILD_EXAMPLES OFF)
    set(WHISPER_BUILD_SERVER OFF)
    set(WHISPER_CURL OFF)
    set(WHISPER_SDL2 OFF)
    set(WHISPER_ALL_WARNINGS OFF)
    set(GGML_ALL_WARNINGS OFF)
    set(GGML_CCACHE OFF)            # the launcher set above covers it
    set(GGML_BLAS OFF)
    set(GGML_OPENMP ON)             # libgomp, from the compiler
    set(GGML_LLAMAFILE ON)          # its tiled matrix code: the encoder runs in about 3/4 of the time

    add_subdirectory("${QM_WHISPER_SOURCE}" "${CMAKE_BINARY_DIR}/whisper.cpp" EXCLUDE_FROM_ALL SYSTEM)

    # Its own warnings stay out of the program's build output, and it is always optimised: the
    # recogniser unoptimised is many times slower than the song it listens to, even in a debug build.
    # Fully, as its makers build it: at -O2 the matrix code's tiles are not unrolled, every
    # multiply-add goes through memory, and the recogniser takes twice as long.
    set(targets whisper)
    foreach(folder ggml/src ggml/src/ggml-cpu)
        get_property(more DIRECTORY "${QM_WHISPER_SOURCE}/${folder}" PROPERTY BUILDSYSTEM_TARGETS)
        list(APPEND targets ${more})
    endforeach()
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
            target_compile_options(${target} PRIVATE -w -O3)
            # ggml hands work between OpenMP's threads through libgomp, which ThreadSanitizer cannot
            # see into: instrumented, every step reads as a race, and the recogniser runs for minutes.
            if(QM_SANITIZE STREQUAL "thread")
                target_compile_options(${target} PRIVATE -fno-sanitize=thread)
            endif()
            # Under AddressSanitizer it keeps that (its reads and writes of our buffers are checked) but
            # not UBSan, which could only report its own code: in its inlined vector code UBSan's data for
            # every check site made a megabyte of pointers per file, which each test process's loader
            # relocated and whose start and leak scan went over, about a third of a second per test.
            if(QM_SANITIZE STREQUAL "address")
                target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
            endif()
        endif()
    endforeach()
    set(QM_GGML_MODULE_DIR "${CMAKE_BINARY_DIR}/bin" PARENT_SCOPE)
endfunction()

if(EXISTS "${QM_WHISPER_SOURCE}/CMakeLists.txt")
    qm_add_whisper_source()
endif()

if(NOT TARGET whisper)
    find_package(whisper CONFIG QUIET)
endif()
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
    # Only the listening source sees its headers, so the rest of the program builds as before.
    target_link_libraries(qm_core PRIVATE $<LINK_ONLY:whisper>)
    set_property(SOURCE "${CMAKE_SOURCE_DIR}/prep/LyricsListening.cpp" TARGET_DIRECTORY qm_core APPEND PROPERTY
        INCLUDE_DIRECTORIES "$<TARGET_PROPERTY:whisper,INTERFACE_INCLUDE_DIRECTORIES>")
    if(TARGET ggml)
        set_property(SOURCE "${CMAKE_SOURCE_DIR}/prep/LyricsListening.cpp" TARGET_DIRECTORY qm_core APPEND PROPERTY
            INCLUDE_DIRECTORIES "$<TARGET_PROPERTY:ggml,INTERFACE_INCLUDE_DIRECTORIES>")
    endif()
    set_property(SOURCE "${CMAKE_SOURCE_DIR}/prep/LyricsListening.cpp" TARGET_DIRECTORY qm_core APPEND PROPERTY
        COMPILE_DEFINITIONS QM_HAVE_WHISPER=1)
    if(QM_GGML_MODULE_DIR)
        set_property(SOURCE "${CMAKE_SOURCE_DIR}/prep/LyricsListening.cpp" TARGET_DIRECTORY qm_core APPEND PROPERTY
            COMPILE_DEFINITIONS "QM_GGML_MODULE_DIR=\"${QM_GGML_MODULE_DIR}\"")
    endif()
else()
    message(WARNING "Lyrics by listening is left out: whisper.cpp was not found (scripts/fetch-whisper fetches it)")
endif()

# The lyrics model's publisher gives its SHA-1, which JUCE lacks: OpenSSL's libcrypto computes it.
pkg_check_modules(QM_CRYPTO REQUIRED IMPORTED_TARGET libcrypto)
target_link_libraries(qm_core PRIVATE PkgConfig::QM_CRYPTO)
