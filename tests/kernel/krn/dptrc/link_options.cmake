# The library's own heap requests pass through the seam of dplog_test.cpp,
# which can refuse them.
target_link_options(${name} PRIVATE "LINKER:--wrap=malloc,--wrap=realloc")
