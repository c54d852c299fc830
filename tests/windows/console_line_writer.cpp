// Writes the console lines the console test looks for, through the platform
// layer, to whatever the standard output is.
#include "platform/platform.h"

int main() {
    platform::write_console_line("Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xE2\x9C\x93");
    platform::write_console_line("bad \xFF byte");
    platform::write_console_line("");
    return 0;
}
