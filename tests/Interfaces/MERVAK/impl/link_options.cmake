# Temporaries pass through the seam of temporary_seam.cpp, and so do mode
# changes through a descriptor.
target_link_options(${name} PRIVATE "LINKER:--wrap=mkostemp,--wrap=fchmod")
