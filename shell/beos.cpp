// Program entry: makes the CD access object and hands it to the core, builds
// the application (start-up in its constructor), runs its message loop until
// the quit, closes and deletes the CD access object, and returns the loop's
// result, or 1 when the first game could not be built.
#include "becdrom.h"
#include "veskapp.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // The progress log goes out line by line, also into a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    cdrom = new BeCDROM;
    SetCDROMHost(cdrom->Host());
    int status;
    {
        VeskApplication application(argc, argv);
        status = application.Run();
        if (application.ExitStatus() != 0) status = application.ExitStatus();
    }
    // The emulation thread has ended with the application.
    SetCDROMHost(nullptr);
    (void)cdrom->Close();
    delete cdrom;
    cdrom = nullptr;
    return status;
}
