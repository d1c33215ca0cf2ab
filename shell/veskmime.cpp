// The file types the program reads, registered with the desktop at start.
#include "veskmime.h"

#include "platform/message.h"
#include "platform/storage.h"

namespace {

constexpr const char* ApplicationSignature = "application/x-vnd.mosswick.vesk";

struct FileTypeRow {
    const char* type;
    const char* extensions[4];
    const char* shortDescription;
    const char* longDescription;
    bool preferredApp;
};

// Spelled as the system names them ("Configulation").
constexpr FileTypeRow FileTypes[] = {
    {"rom/x-gb", {"gb", "GB", nullptr, nullptr}, "GB ROM", "GameBoy ROM Image", true},
    {"rom/x-nes", {"nes", "NES", nullptr, nullptr}, "NES ROM", "FamiCom/Nintendo ROM Image", true},
    {"rom/x-pce", {"pce", "PCE", "rom", "ROM"}, "TG-16 ROM", "PC-Engine/TG-16 ROM Image", true},
    {"rom/x-snes", {"smc", "SMC", nullptr, nullptr}, "SNES ROM", "Super FamiCom/Super Nintendo ROM Image", true},
    {"text/xml#x-xcf", {"xcf", nullptr, nullptr, nullptr}, nullptr, "eXtensible Configulation File", false},
    {"text/xml#x-xci", {"xci", nullptr, nullptr, nullptr}, nullptr, "eXtensible CD Image", true},
    {nullptr, {nullptr, nullptr, nullptr, nullptr}, nullptr, nullptr, false},
};
static_assert(sizeof FileTypes / sizeof FileTypes[0] == 7);

}  // namespace

void VeskMIME::InstallTypes() {
    for (const FileTypeRow* row = FileTypes; row->type; ++row) {
        platform::MimeType type(row->type);
        platform::Message extensions;
        for (const char* extension : row->extensions)
            if (extension) extensions.AddString("extensions", extension);
        (void)type.SetFileExtensions(&extensions);
        if (row->shortDescription) (void)type.SetShortDescription(row->shortDescription);
        if (row->longDescription) (void)type.SetLongDescription(row->longDescription);
        if (row->preferredApp) (void)type.SetPreferredApp(ApplicationSignature);
    }
    // The desktop's database is written once, with every type, and only
    // when something changed. Failures are ignored.
    (void)platform::MimeType::Commit(ApplicationSignature);
}
