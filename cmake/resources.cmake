# Packs every resource that resources/manifest.txt lists into the library torvex_resources,
# together with the table that platform::ProgramResources() searches. The bytes go in through
# the assembler's .incbin, so even large files cost no compile time. The manifest's own comment
# describes its lines; the build reads it again whenever it changes.

find_program(TORVEX_ZIP zip REQUIRED)

set(resource_dir ${PROJECT_SOURCE_DIR}/resources)
set(resource_manifest ${resource_dir}/manifest.txt)
set(resource_out ${PROJECT_BINARY_DIR}/resources)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${resource_manifest})

set(resource_asm "")
set(resource_declarations "")
set(resource_rows "")
set(resource_inputs "")
set(resource_archives "")
set(resource_keys "")
set(resource_count 0)

file(STRINGS ${resource_manifest} manifest_lines)
foreach(line IN LISTS manifest_lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
        continue()
    endif()
    if(NOT line MATCHES "^([A-Za-z0-9_]+)[ \t]+([A-Za-z0-9_.]+)[ \t]+([^ \t]+)$")
        message(FATAL_ERROR "${resource_manifest}: cannot read the line \"${line}\"")
    endif()
    set(type ${CMAKE_MATCH_1})
    set(key ${CMAKE_MATCH_2})
    set(path ${CMAKE_MATCH_3})

    # A numbered resource has no name; a named one has the id 0, which no numbered one has.
    if(key MATCHES "^[0-9]+$")
        string(REGEX REPLACE "^0+([0-9])" "\\1" key "${key}")
        if(key LESS 1 OR key GREATER 65535)
            message(FATAL_ERROR "${resource_manifest}: the id of ${type} ${key} is not 1 to 65535")
        endif()
        set(id ${key})
        set(name "")
    else()
        set(id 0)
        set(name ${key})
    endif()
    if("${type}/${key}" IN_LIST resource_keys)
        message(FATAL_ERROR "${resource_manifest}: ${type} ${key} is listed twice")
    endif()
    list(APPEND resource_keys "${type}/${key}")

    if(path MATCHES "^lzw:(.+)$")
        set(source ${resource_dir}/${CMAKE_MATCH_1})
        if(NOT EXISTS ${source} OR IS_DIRECTORY ${source})
            message(FATAL_ERROR "${resource_manifest}: resources/${CMAKE_MATCH_1} is not a file")
        endif()
        set(file ${resource_out}/${type}_${key}.lzw)
        # The packer is a program of tools/; naming its target makes the build make it first.
        add_custom_command(
            OUTPUT ${file}
            COMMAND torvex_lzw_pack ${source} ${file} 16
            DEPENDS ${source} torvex_lzw_pack
            COMMENT "Packing resources/${CMAKE_MATCH_1} into ${type}_${key}.lzw"
            VERBATIM)
        list(APPEND resource_archives ${file})
    elseif(path MATCHES "/$")
        file(GLOB members LIST_DIRECTORIES false CONFIGURE_DEPENDS ${resource_dir}/${path}*)
        if(NOT members)
            message(FATAL_ERROR "${resource_manifest}: resources/${path} holds no files")
        endif()
        list(SORT members)
        set(file ${resource_out}/${type}_${key}.zip)
        add_custom_command(
            OUTPUT ${file}
            COMMAND ${CMAKE_COMMAND} -E rm -f ${file}
            COMMAND ${TORVEX_ZIP} -q -X -j ${file} ${members}
            DEPENDS ${members}
            COMMENT "Packing resources/${path} into ${type}_${key}.zip"
            VERBATIM)
        list(APPEND resource_archives ${file})
    else()
        set(file ${resource_dir}/${path})
        if(NOT EXISTS ${file} OR IS_DIRECTORY ${file})
            message(FATAL_ERROR "${resource_manifest}: resources/${path} is not a file")
        endif()
    endif()
    list(APPEND resource_inputs ${file})

    string(REPLACE "\\" "\\\\" quoted_file "${file}")
    string(REPLACE "\"" "\\\"" quoted_file "${quoted_file}")
    set(symbol torvex_resource_${resource_count})
    string(APPEND resource_asm
        "    .globl ${symbol}, ${symbol}_end\n"
        "    .hidden ${symbol}, ${symbol}_end\n"
        "    .balign 16\n"
        "${symbol}:\n"
        "    .incbin \"${quoted_file}\"\n"
        "${symbol}_end:\n")
    string(APPEND resource_declarations
        "extern \"C\" HIDDEN const std::uint8_t ${symbol}[], ${symbol}_end[];\n")
    string(APPEND resource_rows
        "        {\"${type}\", \"${name}\", ${id}, ${symbol}, ${symbol}_end},\n")
    math(EXPR resource_count "${resource_count} + 1")
endforeach()

set(resource_table ${resource_out}/packed_resource_table.cpp)
file(WRITE ${resource_table}.new
"// Made by cmake/resources.cmake from resources/manifest.txt; edit the manifest instead.
#include <array>
#include <cstdint>

#include \"platform/resources.h\"

#define HIDDEN __attribute__((visibility(\"hidden\")))

asm(R\"torvex(
    .pushsection .rodata.torvex_resources, \"a\"
${resource_asm}    .popsection
)torvex\");

${resource_declarations}
namespace torvex::platform {

std::span<const PackedResource> PackedResourceTable() {
    static const std::array<PackedResource, ${resource_count}> table = {{
${resource_rows}    }};
    return table;
}

}  // namespace torvex::platform
")
# Rewriting an unchanged table would rebuild it at every configure.
file(COPY_FILE ${resource_table}.new ${resource_table} ONLY_IF_DIFFERENT)
file(REMOVE ${resource_table}.new)

# The archives and packed files are listed as sources so that the rules making them belong to
# this library.
add_library(torvex_resources STATIC ${resource_table} ${resource_archives})
set_source_files_properties(${resource_archives} PROPERTIES HEADER_FILE_ONLY ON)
# .incbin is invisible to the compiler's dependency scan.
set_source_files_properties(${resource_table} PROPERTIES OBJECT_DEPENDS "${resource_inputs}")
target_include_directories(torvex_resources PRIVATE ${PROJECT_SOURCE_DIR})
