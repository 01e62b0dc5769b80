// A home of its own for tool runs without a host of their own (-H "" or no
// -H: the node's folder), which would otherwise share the node's folder of
// the test home with every other test: the seam answers it to this process
// and the programs it starts while the object lives (support/test_seams.h);
// the destructor removes it and everything in it.
#ifndef TESTS_SUPPORT_OWN_TEST_HOME_H
#define TESTS_SUPPORT_OWN_TEST_HOME_H

#include <string>

#include "test_seams.h"

class OwnTestHome {
public:
    OwnTestHome();
    ~OwnTestHome() { remove(path_); }
    OwnTestHome(const OwnTestHome&) = delete;
    OwnTestHome& operator=(const OwnTestHome&) = delete;

    // Empty when it could not be made.
    const std::string& path() const { return path_; }
    // <home>/.kvx/<node name>.
    const std::string& node() const { return node_; }

    // Removes path and everything below it; nothing for an empty path.
    static void remove(const std::string& path);

private:
    std::string path_;
    SeamVariable home_;
    std::string node_;
};

#endif
