# The clock-stamp tests set the time gettimeofday answers (SysTime_test.cpp);
# every other call passes straight through.
target_link_options(${name} PRIVATE "LINKER:--wrap=gettimeofday")
