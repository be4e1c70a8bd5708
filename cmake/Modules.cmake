# One static library per engine folder and one for the app; a folder's sources are globbed so that a new
# component is one new header and source file, nothing else.
# FLAT takes the folder's own sources only, for a folder whose subfolders are libraries of their own.
function(kavero_library name dir)
    cmake_parse_arguments(ARG "FLAT" "" "DEPS" ${ARGN})
    if(ARG_FLAT)
        file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    else()
        file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*/*.cpp)
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC kavero_options ${ARG_DEPS})
endfunction()

# One test program per test folder; every test is its own CTest case with the folder's label.
function(kavero_tests name dir)
    cmake_parse_arguments(ARG "" "LABEL" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(NOT sources)
        return()
    endif()
    if(NOT ARG_LABEL)
        set(ARG_LABEL unit)
    endif()
    add_executable(${name} ${sources})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE kavero_testing ${ARG_DEPS})
    # Some tests run the built command itself.
    add_dependencies(${name} kavero)
    gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL} DISCOVERY_TIMEOUT 60)
endfunction()
