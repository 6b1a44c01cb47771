# cg_embed_web_files(<target> [FILES <file>...])
# Embeds every file of resources/web/, and the extra FILES (for example a script copied in at
# build time), into <target>; the window's server serves each under /_cg/<file name>.
function(cg_embed_web_files target)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  file(GLOB web_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/web/*)
  list(APPEND web_files ${ARG_FILES})
  set(generated ${CMAKE_BINARY_DIR}/generated/${target}_embedded_files.cpp)
  string(REPLACE ";" "|" joined "${web_files}")
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${generated} "-DFILES=${joined}"
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFiles.cmake
    DEPENDS ${web_files} ${CMAKE_SOURCE_DIR}/cmake/EmbedFiles.cmake
    COMMENT "Embedding the window's files"
    VERBATIM)
  target_sources(${target} PRIVATE ${generated})
endfunction()
