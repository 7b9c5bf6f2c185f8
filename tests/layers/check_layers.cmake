# Fails, naming file and line, when a #include "..." under SOURCE_DIR points up a layer.
# Usage: cmake -DSOURCE_DIR=<the src folder> -P check_layers.cmake
#
# The layers, lowest first. A folder may include its own layer and any layer ranked below it;
# layers of the same rank (http and platform; the two toolkits) may not include each other.
# app, the top, may include anything.
set(velquor_layers
    "common/|common|0"
    "http/|http|1"
    "platform/|platform|1"
    "api/|api|2"
    "service/|service|3"
    "ui/logic/|ui/logic|4"
    "ui/win32/|ui/win32|5"
    "ui/|ui (Qt)|5"
    "app/|app|6")

if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
    message(FATAL_ERROR "SOURCE_DIR must name the source folder (got \"${SOURCE_DIR}\")")
endif()
get_filename_component(source_dir "${SOURCE_DIR}" ABSOLUTE)
get_filename_component(shown_root "${source_dir}" NAME)

# Sets `out_name` and `out_rank` to the layer of `path` (relative to the source folder); the
# first matching prefix wins, so ui/logic/ and ui/win32/ are told from the Qt toolkit in ui/.
function(layer_of path out_name out_rank)
    foreach(layer IN LISTS velquor_layers)
        string(REPLACE "|" ";" parts "${layer}")
        list(GET parts 0 prefix)
        string(FIND "${path}" "${prefix}" at)
        if(at EQUAL 0)
            list(GET parts 1 name)
            list(GET parts 2 rank)
            set(${out_name} "${name}" PARENT_SCOPE)
            set(${out_rank} "${rank}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out_name} "" PARENT_SCOPE)
    set(${out_rank} "" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${source_dir}"
     "${source_dir}/*.h" "${source_dir}/*.hpp" "${source_dir}/*.cpp" "${source_dir}/*.rc")
list(SORT files)
set(errors "")
set(checked 0)
foreach(file IN LISTS files)
    layer_of("${file}" from from_rank)
    if(from STREQUAL "")
        string(APPEND errors "${shown_root}/${file}: in no layer; add its folder to tests/layers/check_layers.cmake\n")
        continue()
    endif()
    get_filename_component(file_dir "${file}" DIRECTORY)
    file(READ "${source_dir}/${file}" text)
    # One list item per line: what CMake would take for list syntax goes first.
    string(REPLACE "\r" "" text "${text}")
    foreach(special ";" "[" "]" "\\")
        string(REPLACE "${special}" "" text "${text}")
    endforeach()
    string(REPLACE "\n" ";" lines "${text}")
    set(line_no 0)
    foreach(line IN LISTS lines)
        math(EXPR line_no "${line_no} + 1")
        if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
            continue()
        endif()
        set(included "${CMAKE_MATCH_1}")
        # Looked up as the compiler does: beside the including file, then from the source root.
        set(target "")
        if(EXISTS "${source_dir}/${file_dir}/${included}")
            file(RELATIVE_PATH target "${source_dir}" "${source_dir}/${file_dir}/${included}")
        elseif(EXISTS "${source_dir}/${included}")
            file(RELATIVE_PATH target "${source_dir}" "${source_dir}/${included}")
        endif()
        if(target STREQUAL "" OR target MATCHES "^\\.\\./")
            continue()  # not one of ours (a generated file, or outside the tree)
        endif()
        math(EXPR checked "${checked} + 1")
        layer_of("${target}" to to_rank)
        if(to STREQUAL "" OR to STREQUAL from OR from_rank GREATER to_rank)
            continue()
        endif()
        string(APPEND errors
               "${shown_root}/${file}:${line_no}: includes \"${included}\": ${from} may not include ${to}\n")
    endforeach()
endforeach()

if(checked EQUAL 0)
    message(FATAL_ERROR "No #include \"...\" line found under ${source_dir}: nothing was checked")
endif()
if(NOT errors STREQUAL "")
    # One line each, unwrapped, so that an editor can jump to it.
    message(NOTICE "${errors}")
    message(FATAL_ERROR "Includes above point up a layer or across to a sibling")
endif()
message(STATUS "${checked} includes checked, none points up a layer")
