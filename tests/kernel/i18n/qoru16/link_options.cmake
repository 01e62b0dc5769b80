# The library's heap requests pass through the seam of u16_prnt_test.cpp,
# which can refuse one of them.
target_link_options(${name} PRIVATE "LINKER:--wrap=malloc")
