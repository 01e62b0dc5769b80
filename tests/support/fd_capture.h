// Runs a body in a forked child whose descriptors 1 and 2 are message sockets
// and whose descriptor 0 reads a given input, and hands back every write the
// child made, one entry per write call, in order per descriptor. Each write
// stays one message, so the test sees the real write pattern of the process.
#ifndef TESTS_SUPPORT_FD_CAPTURE_H
#define TESTS_SUPPORT_FD_CAPTURE_H

#include <functional>
#include <string>
#include <vector>

struct CapturedWrite {
    int fd;  // 1 or 2; 1 for both when the descriptors were merged
    std::string bytes;
};

struct FdCapture {
    bool completed = false;  // the body returned and the child exited with 0
    std::string how;         // what happened otherwise
    std::vector<CapturedWrite> writes;

    std::vector<std::string> writesTo(int fd) const;
    std::string textOf(int fd) const;
};

// merge: descriptors 1 and 2 share one socket, so their relative order shows.
FdCapture CaptureChildWrites(const std::function<void()>& body, const std::string& input = std::string(),
                             bool merge = false, unsigned seconds = 60);

#endif
