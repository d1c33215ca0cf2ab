// Program entry: makes the CD access object and hands it to the core, builds
// the application (start-up in its constructor), runs its message loop until
// the quit, closes and deletes the CD access object, and returns the loop's
// result, or 1 when the first game could not be started or files of the
// session could not be written. Without a display it says so and ends with
// status 1.
#include "becdrom.h"
#include "outputlog.h"
#include "veskapp.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    // The progress log goes out line by line, also into a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A file-size limit (ulimit -f) would end the program at the first write
    // past it, before the battery files are written and with no word: the
    // write fails with EFBIG instead, and is reported like any failed save.
    std::signal(SIGXFSZ, SIG_IGN);
    // Without a display the toolkit would stop the program with a message
    // about reinstalling it: say what is missing instead.
    if (!app::DisplayFound(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"))) {
        app::WriteWarning("no display found: neither DISPLAY nor WAYLAND_DISPLAY is set "
                          "(vesk-headless runs games without a display)");
        return 1;
    }
    // A copy of the log is kept while the first game is built, so the
    // reason it can not be can be shown.
    (void)outputlog::Install();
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
