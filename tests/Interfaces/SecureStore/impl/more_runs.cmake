# The store's lock and writer tests once more, with every store folder that
# a test does not ask to take hard links on a file system without them (the
# link seam; store_testutil.h).
mervak_add_test(${name}_without_hard_links ${name} "${test_env};MERVAK_TEST_STORE_LINKLESS=1" ${shards}
                --gtest_filter=NuvodolsLock.*:NuvodolsWriters.*:NuvodolsReaders.*)
