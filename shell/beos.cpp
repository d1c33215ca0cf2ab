// Program entry: builds the application (start-up in its constructor), runs
// its message loop until the quit, and returns the loop's result, or 1 when
// the first game could not be built.
#include "veskapp.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // The progress log goes out line by line, also into a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int status;
    {
        VeskApplication application(argc, argv);
        status = application.Run();
        if (application.ExitStatus() != 0) status = application.ExitStatus();
    }
    return status;
}
