# The profile directory tests step in between a mkdir and what follows it
# (UserProfilePath_test.cpp); every other mkdir passes straight through.
target_link_options(${name} PRIVATE "LINKER:--wrap=mkdir")
