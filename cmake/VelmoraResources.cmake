# Embeds a packed resource tree in a static library.
#
#   velmora_add_resource_pack(<target> DIRECTORY <dir> FUNCTION <cxx-name>)
#
# Every file below <dir> is packed by tools/pack_resources (one Brotli stream
# per distinct content) and linked in with an assembler .incbin, so the
# compiler never sees the megabytes as a C++ initialiser. The library exposes
# `std::span<const std::byte> <cxx-name>()` from the generated header
# <target>.h.

function(velmora_add_resource_pack target)
    cmake_parse_arguments(ARG "" "DIRECTORY;FUNCTION" "" ${ARGN})
    get_filename_component(dir "${ARG_DIRECTORY}" ABSOLUTE)
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS LIST_DIRECTORIES false "${dir}/*")

    set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    set(pack "${out}/${target}.pack")
    add_custom_command(
        OUTPUT "${pack}"
        COMMAND velmora_pack_resources "${dir}" "${pack}"
        DEPENDS velmora_pack_resources ${inputs}
        COMMENT "Packing resources of ${dir}"
        VERBATIM)

    string(MAKE_C_IDENTIFIER "${target}" sym)
    file(WRITE "${out}/${target}_blob.S.in"
        "    .section .rodata\n"
        "    .balign 16\n"
        "    .global ${sym}_begin\n"
        "${sym}_begin:\n"
        "    .incbin \"@PACK@\"\n"
        "    .global ${sym}_end\n"
        "${sym}_end:\n"
        "    .section .note.GNU-stack,\"\",@progbits\n")
    set(PACK "${pack}")
    configure_file("${out}/${target}_blob.S.in" "${out}/${target}_blob.S" @ONLY)
    file(WRITE "${out}/${target}.h.in"
        "#pragma once\n#include <cstddef>\n#include <span>\n\n"
        "// The packed resource tree of ${ARG_DIRECTORY}.\n"
        "std::span<const std::byte> ${ARG_FUNCTION}();\n")
    file(WRITE "${out}/${target}.cpp.in"
        "#include \"${target}.h\"\n\n"
        "extern \"C\" const unsigned char ${sym}_begin[];\n"
        "extern \"C\" const unsigned char ${sym}_end[];\n\n"
        "std::span<const std::byte> ${ARG_FUNCTION}()\n{\n"
        "    return {reinterpret_cast<const std::byte*>(${sym}_begin),\n"
        "            static_cast<std::size_t>(${sym}_end - ${sym}_begin)};\n}\n")
    configure_file("${out}/${target}.h.in" "${out}/${target}.h" COPYONLY)
    configure_file("${out}/${target}.cpp.in" "${out}/${target}.cpp" COPYONLY)

    set_source_files_properties("${out}/${target}_blob.S" PROPERTIES OBJECT_DEPENDS "${pack}")
    add_library(${target} STATIC "${out}/${target}_blob.S" "${out}/${target}.cpp")
    target_include_directories(${target} PUBLIC "${out}")
    target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()
