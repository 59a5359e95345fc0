# pellis_layer(NAME FOLDERS ... [FILES ...] [EXCLUDE ...] DEPS ...): one static library of
# the program's layers. Sources are globbed from FOLDERS (and taken from FILES) so that
# adding a file needs no edit here; EXCLUDE names files (relative to src/) that belong to
# another library. DEPS are the libraries below it: a call to a layer above fails the link.
#
# A static library alone never fails to link: its unresolved symbols wait for whatever
# executable takes it, and the program and the tests take every layer. So each layer also
# gets NAME_link_check, built with everything: a program that takes every object of the
# layer (whole archive) and only the libraries below it. A symbol the layer uses but only a
# layer above defines is then an undefined reference, and the build fails naming it.
function(pellis_layer name)
    cmake_parse_arguments(ARG "" "" "FOLDERS;FILES;EXCLUDE;DEPS" ${ARGN})
    set(sources)
    foreach(dir IN LISTS ARG_FOLDERS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS
            "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.h")
        list(APPEND sources ${found})
    endforeach()
    foreach(file IN LISTS ARG_FILES)
        list(APPEND sources "${CMAKE_SOURCE_DIR}/src/${file}")
    endforeach()
    foreach(file IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM sources "${CMAKE_SOURCE_DIR}/src/${file}")
    endforeach()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    target_precompile_headers(${name} PRIVATE "${CMAKE_SOURCE_DIR}/src/pch.h")

    set(check_main "${CMAKE_BINARY_DIR}/pellis_link_check_main.cpp")
    if(NOT EXISTS "${check_main}")
        file(WRITE "${check_main}" "int main() { return 0; }\n")
    endif()
    add_executable(${name}_link_check "${check_main}")
    target_link_libraries(${name}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
    # Nobody runs or debugs it: without debug sections the link writes a tenth of the bytes.
    target_link_options(${name}_link_check PRIVATE -Wl,--strip-debug)
    set_target_properties(${name}_link_check PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/link_check")
endfunction()
