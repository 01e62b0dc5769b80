# mbrtowc passes through converter_seam.cpp, which can stand in for a
# converter that never stops giving.
target_link_options(${name} PRIVATE "LINKER:--wrap=mbrtowc")
