# Sources are gathered per folder, so adding a file never needs a build-file edit.
function(qm_glob_sources out folder)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/${folder}/*.cpp"
        "${CMAKE_SOURCE_DIR}/${folder}/*.h")
    set(${out} ${found} PARENT_SCOPE)
endfunction()
