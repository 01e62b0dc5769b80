// mervak_cons: one command per run; exit status 0 on success, 1 on failure,
// output that could not be delivered to standard output included.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "Interfaces/tools/Console.h"
#include "kub/std_streambuf"

namespace {

// A standard descriptor the tool was started without is held by one that
// refuses every write (a path-only descriptor of "/"), so that no file the
// tool opens takes its number and output meant for it fails as it would
// have. Answers whether standard output was open.
bool holdStandardDescriptors()
{
    bool outputOpen = true;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (fd == 1)
            outputOpen = false;
        // The lowest free number is fd: the ones below are open by now.
        open("/", O_PATH | O_CLOEXEC);
    }
    return outputOpen;
}

// Whether everything written to standard output got there: the stream took
// it whole, and the descriptor closes cleanly (some file systems report a
// failed write only then).
bool outputDelivered(bool outputOpen)
{
    kub::ostream& out = kub::getStandardOutput();
    out.flush();
    if (!out.good())
        return false;
    return !outputOpen || close(1) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool outputOpen = holdStandardDescriptors();
    int rc = 0;
    {
        MERVAK::Console console;
        rc = console.parseArguments(argc, argv);
        if (rc == 0)
            rc = console.run();
    }
    if (!outputDelivered(outputOpen)) {
        // A failed command has said why already.
        if (rc == 0)
            kub::getStandardError() << "Error: Cannot write to standard output." << kub::endl;
        rc = 1;
    }
    return rc != 0 ? 1 : 0;
}
