# Sources are gathered per folder, so adding a file never needs a build-file edit.
function(qm_glob_sources out folder)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/${folder}/*.cpp"
        "${CMAKE_SOURCE_DIR}/${folder}/*.h")
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# Warnings for the program's own targets only; JUCE's modules build with their own flags.
function(qm_add_warnings target)
    # Aggregates are brace-initialised on purpose with their later members left to default initialisers.
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
endfunction()
