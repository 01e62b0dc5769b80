// mervak_cons: one command per run; exit status 0 on success, 1 on failure.
#include "Interfaces/tools/Console.h"

int main(int argc, char** argv)
{
    MERVAK::Console console;
    int rc = console.parseArguments(argc, argv);
    if (rc == 0)
        rc = console.run();
    return rc != 0 ? 1 : 0;
}
