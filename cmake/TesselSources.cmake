# Collects the sources under each folder (recursively); new files are picked up on the next build.
function(tessel_glob out)
    set(files)
    foreach(dir IN LISTS ARGN)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h
             ${CMAKE_SOURCE_DIR}/${dir}/*.qrc)
        list(APPEND files ${found})
    endforeach()
    if(NOT files)
        # A library needs at least one source while its folders are still empty.
        set(files ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
    endif()
    set(${out} ${files} PARENT_SCOPE)
endfunction()
