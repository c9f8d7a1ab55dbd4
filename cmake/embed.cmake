# Embeds files into the executable as byte arrays.
#
# quillmere_embed(TARGET name BASE dir FILES f1 f2 ...) makes a static library
# whose lookup function `quillmere::assets::find(path)` returns the bytes of a
# file by its path relative to BASE (for example "shaders/static.glsl").

set(QUILLMERE_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)

function(quillmere_embed)
  cmake_parse_arguments(E "" "TARGET;BASE" "FILES" ${ARGN})
  set(generated)
  set(entries "")
  set(index 0)
  foreach(file IN LISTS E_FILES)
    file(RELATIVE_PATH rel ${E_BASE} ${file})
    set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/asset_${index}.cpp)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DSYMBOL=asset_${index}
              -P ${QUILLMERE_EMBED_SCRIPT}
      DEPENDS ${file} ${QUILLMERE_EMBED_SCRIPT}
      VERBATIM)
    list(APPEND generated ${out})
    string(APPEND declarations "extern const unsigned char asset_${index}[];\nextern const std::size_t asset_${index}_size;\n")
    string(APPEND entries "    {\"${rel}\", {reinterpret_cast<const char*>(asset_${index}), asset_${index}_size}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  set(table ${CMAKE_CURRENT_BINARY_DIR}/embedded/table.cpp)
  file(WRITE ${table}.in
"// Generated: the table of embedded files.
#include \"assets.h\"
#include <array>
#include <cstddef>
#include <utility>
namespace quillmere::assets {
${declarations}
namespace {
const std::pair<std::string_view, std::string_view> entries[] = {
${entries}    {{}, {}},  // end of the table
};
}
std::optional<std::string_view> find(std::string_view path) {
  for (const auto& [name, bytes] : entries)
    if (!name.empty() && name == path) return bytes;
  return std::nullopt;
}
}
")
  configure_file(${table}.in ${table} COPYONLY)
  add_library(${E_TARGET} STATIC ${generated} ${table})
  target_include_directories(${E_TARGET} PUBLIC ${PROJECT_SOURCE_DIR}/core/src)
endfunction()
