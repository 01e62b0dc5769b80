# Some hosts run x86_64 kernels without i386 support. There the test binaries run
# under user-mode emulation; tests that start an i386 program themselves read the
# emulator from MERVAK_TEST_EMULATOR. MERVAK_EMULATE runs them emulated anyway,
# to see on a host with i386 support how the suite fares on one without.
option(MERVAK_EMULATE "Run the test binaries under qemu-i386 even where the kernel runs i386" OFF)
include(CheckCXXSourceRuns)
set(CMAKE_REQUIRED_FLAGS -m32)
set(CMAKE_REQUIRED_LINK_OPTIONS -m32)
check_cxx_source_runs("int main() { return 0; }" MERVAK_RUNS_I386)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
set(MERVAK_TEST_EMULATOR "")
if(MERVAK_EMULATE OR NOT MERVAK_RUNS_I386)
  find_program(MERVAK_QEMU qemu-i386 REQUIRED)
  set(MERVAK_TEST_EMULATOR ${MERVAK_QEMU})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MERVAK_QEMU})
  message(STATUS "i386 binaries run under ${MERVAK_QEMU}")
endif()
