# The store's lock and writer tests once more, with every store folder that
# a test does not ask to take hard links on a file system without them (the
# link seam; store_testutil.h).
add_test(NAME ${name}_without_hard_links
         COMMAND ${name} --gtest_filter=NuvodolsLock.*:NuvodolsWriters.*:NuvodolsReaders.*
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(${name}_without_hard_links PROPERTIES
                     ENVIRONMENT "${test_env};MERVAK_TEST_STORE_LINKLESS=1" TIMEOUT 1200)
