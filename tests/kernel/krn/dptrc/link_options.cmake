# The library's own heap requests pass through the seam of dplog_test.cpp,
# which can refuse them; dptrc_fork_test.cpp counts the unlocks the system refuses,
# tells which mutex a watched thread waits for, and sees which streams a fork
# writes out or a forked child drops.
target_link_options(${name} PRIVATE "LINKER:--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=pthread_mutex_lock,--wrap=pthread_mutex_unlock,--wrap=__fpurge,--wrap=ftrylockfile")
