# One static library compiles the JUCE modules once; everything else links it and
# inherits the modules' include paths and definitions.

pkg_check_modules(QM_CODECS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisenc vorbisfile ogg zlib libpng libjpeg libcurl)

add_library(qm_system_libs INTERFACE)
target_link_libraries(qm_system_libs INTERFACE PkgConfig::QM_CODECS)

add_library(qm_juce STATIC)
target_link_libraries(qm_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_cryptography
        juce::pkgconfig_JUCE_CURL_LINUX_DEPS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    PUBLIC
        juce::juce_recommended_config_flags
        qm_system_libs)

target_compile_definitions(qm_juce
    PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        # JACK is the engine's own device type (engine/devices/JackDeviceType), not JUCE's.
        JUCE_JACK=0
        JUCE_ALSA=1
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        $<$<BOOL:${QM_TESTS}>:JUCE_MODAL_LOOPS_PERMITTED=1>)

target_include_directories(qm_juce INTERFACE
    $<TARGET_PROPERTY:qm_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(qm_juce INTERFACE
    $<TARGET_PROPERTY:qm_juce,COMPILE_DEFINITIONS>)
