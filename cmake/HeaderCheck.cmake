# Every header of kub compiles on its own: one generated unit per header that
# includes just that header, compiled to an object in the default build. A
# header that leans on what an earlier include brought along fails here.
file(GLOB_RECURSE kub_headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/kub/*)
list(FILTER kub_headers EXCLUDE REGEX "\\.cpp$")
# Member bodies that one header includes at its end, inside its own context.
list(REMOVE_ITEM kub_headers kub/base/impl/string_ops.h)

set(header_units "")
foreach(header IN LISTS kub_headers)
  string(REGEX REPLACE "[/.]" "_" unit ${header})
  set(unit ${CMAKE_BINARY_DIR}/header_check/${unit}.cpp)
  # Written only when it changes, so that a new configure rebuilds nothing.
  file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${header}\"\n" @ONLY)
  list(APPEND header_units ${unit})
endforeach()

add_library(kub_header_check OBJECT ${header_units})
target_include_directories(kub_header_check PRIVATE ${CMAKE_SOURCE_DIR})
