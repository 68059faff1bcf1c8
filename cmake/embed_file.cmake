# Builds a binary file into a target as a byte array, without any tool besides CMake.
#
#   include(cmake/embed_file.cmake)
#   tarvik_embed_file(<target> INPUT <file> SYMBOL <Name> HEADER <dir/name.h>)
#
# defines, in a source generated at build time and compiled into <target>,
#
#   extern const std::uint8_t <Name>[];      // the file's bytes
#   extern const std::size_t <Name>Size;     // their count
#
# and writes the header declaring them to <binary dir>/embedded/<dir/name.h>, whose
# root becomes a PUBLIC include directory of <target>: #include "<dir/name.h>".
# Call it in the directory that creates <target>. The source is regenerated whenever
# <file> changes; an empty <file> is an error.
#
# In script mode (cmake -DINPUT=... -DOUTPUT=... -DSYMBOL=... -DHEADER=... -P this file)
# it writes that source.

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    file(READ "${INPUT}" hex HEX)
    string(LENGTH "${hex}" digits)
    if(digits EQUAL 0)
        message(FATAL_ERROR "${INPUT} is empty; there is nothing to embed")
    endif()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REPEAT "0x..," 16 line)
    string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
    string(STRIP "${bytes}" bytes)
    get_filename_component(name "${INPUT}" NAME)
    file(WRITE "${OUTPUT}"
        "// Generated from ${name} by embed_file.cmake; edits are overwritten.\n"
        "#include \"${HEADER}\"\n\n"
        "const std::uint8_t ${SYMBOL}[] = {\n    ${bytes}\n};\n\n"
        "const std::size_t ${SYMBOL}Size = sizeof(${SYMBOL});\n")
    return()
endif()

function(tarvik_embed_file target)
    cmake_parse_arguments(PARSE_ARGV 1 EMBED "" "INPUT;SYMBOL;HEADER" "")
    if(EMBED_UNPARSED_ARGUMENTS OR NOT EMBED_INPUT OR NOT EMBED_SYMBOL OR NOT EMBED_HEADER)
        message(FATAL_ERROR
            "usage: tarvik_embed_file(<target> INPUT <file> SYMBOL <Name> HEADER <dir/name.h>)")
    endif()
    if(NOT EMBED_SYMBOL MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
        message(FATAL_ERROR "tarvik_embed_file: '${EMBED_SYMBOL}' is not a C++ identifier")
    endif()
    if(NOT EMBED_HEADER MATCHES "\\.h$")
        message(FATAL_ERROR "tarvik_embed_file: HEADER '${EMBED_HEADER}' must end in .h")
    endif()

    get_filename_component(input "${EMBED_INPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(name "${input}" NAME)
    set(root "${CMAKE_CURRENT_BINARY_DIR}/embedded")
    set(header "${root}/${EMBED_HEADER}")
    string(REGEX REPLACE "\\.h$" ".cpp" source "${root}/${EMBED_HEADER}")

    # The declarations do not depend on the bytes, so the header is written now and only
    # rewritten when they change; files including it are not recompiled for a new picture.
    file(CONFIGURE OUTPUT "${header}" CONTENT
"// Generated for ${name} by embed_file.cmake; edits are overwritten.
#pragma once

#include <cstddef>
#include <cstdint>

extern const std::uint8_t ${EMBED_SYMBOL}[];
extern const std::size_t ${EMBED_SYMBOL}Size;
" @ONLY)

    add_custom_command(
        OUTPUT "${source}"
        COMMAND "${CMAKE_COMMAND}"
            "-DINPUT=${input}" "-DOUTPUT=${source}"
            "-DSYMBOL=${EMBED_SYMBOL}" "-DHEADER=${EMBED_HEADER}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
        DEPENDS "${input}" "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
        COMMENT "Embedding ${name} as ${EMBED_SYMBOL}"
        VERBATIM)
    target_sources(${target} PRIVATE "${source}" "${header}")
    target_include_directories(${target} PUBLIC "${root}")
endfunction()
