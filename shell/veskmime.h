// Registers the program's file types with the desktop at every start.
#pragma once

class VeskMIME {
public:
    // The four game-image types, the settings document and the CD image
    // description, with their extensions and descriptions; this program
    // opens all but the settings document. Failures are ignored; when
    // nothing changed since the last start nothing is written or run.
    static void InstallTypes();
};
