# Temporaries pass through the seam of temporary_seam.cpp.
target_link_options(${name} PRIVATE "LINKER:--wrap=mkostemp")
