// Fennowick.exe as shipped but for its release address, which is that of
// the local TLS test server (FENNOWICK_TEST_HTTPS_PORT, set by
// scripts/test-windows): the program the key-driven install tests of
// scripts/test-windows-launcher start, since the shipped one downloads
// from the address it was built with.
#include <cstdlib>
#include <string>

#include "app/downloads.h"
#include "core/install/install_settings.h"
#include "ui/win32/run.h"

int main() {
    if (const char* port = std::getenv("FENNOWICK_TEST_HTTPS_PORT"); port != nullptr) {
        core::InstallSettings settings;
        settings.release_base = std::string("https://localhost:") + port;
        app::use_install_settings(settings);
    }
    return ui::win32::run_launcher();
}
