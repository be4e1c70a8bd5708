# The layers of src/ and how the build holds them apart (docs/ARCHITECTURE.md draws the picture).
#
#   kavero_library(<name> FOLDERS <folder>... [DEPS <target>...])
#
# builds the sources directly in each folder (src/<folder>/*.cpp, never those of a subfolder: a subfolder
# is a library of its own or part of one only where it is named) into the static library <name>, linked
# to DEPS. A library sees only the headers of its own folders and of the kavero libraries it links,
# directly or through them: its include path is a tree of links to exactly those headers, so an include
# of a layer above it (or beside it) is a compile error. `<name>_link_check` links every object of the
# library against its DEPS alone, so a call into a layer it does not link is a link error too.
# Libraries are declared bottom-up: a library's DEPS are declared before it.
function(kavero_library name)
    cmake_parse_arguments(ARG "" "" "FOLDERS;DEPS" ${ARGN})
    set(sources)
    foreach(folder ${ARG_FOLDERS})
        if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/src/${folder})
            message(FATAL_ERROR "kavero_library(${name}): no folder src/${folder}")
        endif()
        file(GLOB folder_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
        list(APPEND sources ${folder_sources})
        set_property(GLOBAL APPEND PROPERTY KAVERO_CLAIMED_FOLDERS ${folder})
    endforeach()
    if(kavero_app IN_LIST ARG_DEPS)
        message(FATAL_ERROR "kavero_library(${name}): a library names the libraries it stands on, not kavero_app")
    endif()
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC kavero_options ${ARG_DEPS})

    set(visible ${ARG_FOLDERS})
    foreach(dep ${ARG_DEPS})
        if(TARGET ${dep})
            get_target_property(dep_visible ${dep} KAVERO_VISIBLE_FOLDERS)
            if(dep_visible)
                list(APPEND visible ${dep_visible})
            endif()
        endif()
    endforeach()
    list(REMOVE_DUPLICATES visible)
    set_target_properties(${name} PROPERTIES KAVERO_FOLDERS "${ARG_FOLDERS}" KAVERO_VISIBLE_FOLDERS "${visible}")

    kavero_include_tree(${name} "${visible}")
    target_include_directories(${name} PUBLIC ${PROJECT_BINARY_DIR}/layers/${name})

    add_executable(${name}_link_check ${PROJECT_SOURCE_DIR}/cmake/link_check.cpp)
    target_link_libraries(${name}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
endfunction()

# build/layers/<name>/: links to the headers of the folders `visible`, the include path of <name>.
function(kavero_include_tree name visible)
    set(tree ${PROJECT_BINARY_DIR}/layers/${name})
    file(REMOVE_RECURSE ${tree})
    file(MAKE_DIRECTORY ${tree})
    foreach(folder ${visible})
        file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
        file(MAKE_DIRECTORY ${tree}/${folder})
        foreach(header ${headers})
            get_filename_component(file ${header} NAME)
            file(CREATE_LINK ${header} ${tree}/${folder}/${file} SYMBOLIC)
        endforeach()
    endforeach()
endfunction()

#   kavero_plugin(<name> FILE <file name> FOLDERS <folder>... SEES <library> [DEPS <target>...])
#
# builds the sources of FOLDERS into a shared module that the program loads at run time (dlopen), named
# <file name>, next to the programs of the build tree. It sees the headers of its folders and those
# <library> sees, for the interface it implements, but links no kavero library (its state would be a
# second copy of the program's): it is linked against DEPS alone with -z defs, so that a call into the
# program is a link error, as a library's link check makes it.
function(kavero_plugin name)
    cmake_parse_arguments(ARG "" "FILE;SEES" "FOLDERS;DEPS" ${ARGN})
    set(sources)
    foreach(folder ${ARG_FOLDERS})
        file(GLOB folder_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
        list(APPEND sources ${folder_sources})
        set_property(GLOBAL APPEND PROPERTY KAVERO_CLAIMED_FOLDERS ${folder})
    endforeach()
    add_library(${name} MODULE ${sources})
    get_target_property(seen ${ARG_SEES} KAVERO_VISIBLE_FOLDERS)
    set(visible ${ARG_FOLDERS} ${seen})
    list(REMOVE_DUPLICATES visible)
    kavero_include_tree(${name} "${visible}")
    target_include_directories(${name} PRIVATE ${PROJECT_BINARY_DIR}/layers/${name})
    target_link_libraries(${name} PRIVATE kavero_options ${ARG_DEPS})
    set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${ARG_FILE} SUFFIX ""
        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
        KAVERO_FOLDERS "${ARG_FOLDERS}" KAVERO_VISIBLE_FOLDERS "${visible}")
    if(NOT KAVERO_SANITIZE AND NOT KAVERO_TSAN AND NOT KAVERO_FUZZ)
        # A sanitizer's runtime lives in the program, so the module may leave its calls open there.
        target_link_options(${name} PRIVATE -Wl,-z,defs)
    endif()
endfunction()

# Every folder of src/ with sources or headers belongs to exactly one library (or to the executable
# named in `extra`), so that a new folder cannot build into nothing or into two places.
function(kavero_check_folders)
    cmake_parse_arguments(ARG "" "" "EXTRA" ${ARGN})
    get_property(claimed GLOBAL PROPERTY KAVERO_CLAIMED_FOLDERS)
    list(APPEND claimed ${ARG_EXTRA})
    set(seen)
    foreach(folder ${claimed})
        if(folder IN_LIST seen)
            message(FATAL_ERROR "src/${folder} is named by two libraries")
        endif()
        list(APPEND seen ${folder})
    endforeach()
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/src
         ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h)
    foreach(file ${files})
        get_filename_component(folder ${file} DIRECTORY)
        if(folder AND NOT folder IN_LIST claimed)
            message(FATAL_ERROR "src/${file} is in no library: name src/${folder} in a kavero_library() "
                                "of src/CMakeLists.txt (docs/ARCHITECTURE.md says which)")
        endif()
    endforeach()
endfunction()

# One test program per test folder; every test is its own CTest case with the folder's label. THREADS
# marks the folders whose code runs on more than one thread: they run again under ThreadSanitizer.
# The targets kavero_<label>_tests and kavero_thread_tests build just the test programs of a kind, so
# that a sanitizer tree builds no more than it runs.
function(kavero_tests name dir)
    cmake_parse_arguments(ARG "THREADS" "LABEL" "DEPS" ${ARGN})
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
    # Some tests run the built command itself; some load the camera plug-in.
    add_dependencies(${name} kavero kavero_camera_plugin kavero_matcher_plugin)
    # One label per test (discovered tests cannot carry a list): "unit_threads" still matches -L unit.
    set(label ${ARG_LABEL})
    if(ARG_THREADS)
        set(label ${ARG_LABEL}_threads)
    endif()
    gtest_discover_tests(${name} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
    set(groups kavero_${ARG_LABEL}_tests)
    if(ARG_THREADS)
        list(APPEND groups kavero_thread_tests)
    endif()
    foreach(group ${groups})
        if(NOT TARGET ${group})
            add_custom_target(${group})
        endif()
        add_dependencies(${group} ${name})
    endforeach()
endfunction()
