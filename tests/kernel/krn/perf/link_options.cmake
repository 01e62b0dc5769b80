# The delay tests step gettimeofday by hand (pfclock_test.cpp); every other
# call passes straight through.
target_link_options(${name} PRIVATE "LINKER:--wrap=gettimeofday")
