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

option(QM_UNITY_BUILD "Compile the program's and the tests' files eight to a unit (OFF: one at a time, for quick rebuilds of one file)" ON)

# The files that bring in X11's headers, directly or through a header of ours: their macros (None,
# Status, Success) would break the files after them in a unit, and JUCE's X11 declarations must be
# asked for before anything includes its GUI header.
set(QM_X11_PATTERN "#include <X11/|JUCE_GUI_BASICS_INCLUDE_XHEADERS")
set(qm_headers)
foreach(folder tests app song audio export look effects plugins drums prep studio karaoke engine)
    qm_glob_sources(folder_files ${folder})
    list(APPEND qm_headers ${folder_files})
endforeach()
list(FILTER qm_headers INCLUDE REGEX "\\.h$")
set(qm_found TRUE)
while(qm_found)
    set(qm_found FALSE)
    foreach(header IN LISTS qm_headers)
        file(READ "${header}" text)
        if(text MATCHES "${QM_X11_PATTERN}")
            get_filename_component(name "${header}" NAME)
            string(REPLACE "." "\\." name "${name}")
            set(QM_X11_PATTERN "${QM_X11_PATTERN}|/${name}\"")
            list(REMOVE_ITEM qm_headers "${header}")
            set(qm_found TRUE)
        endif()
    endforeach()
endwhile()

# Files compile eight to a unit: JUCE's and GoogleTest's headers, parsed once per unit instead of once
# per file, were most of each file's compile time. Files with flags of their own compile alone (CMake
# leaves them out of units), and so do those that bring in X11.
function(qm_compile_together target)
    if(NOT QM_UNITY_BUILD)
        return()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # GCC takes the files of a unit for headers and warns of the test fixtures they keep to themselves.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
        if(source MATCHES "\\.cpp$")
            file(READ "${source}" text)
            if(text MATCHES "${QM_X11_PATTERN}")
                set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endif()
        endif()
    endforeach()
endfunction()
