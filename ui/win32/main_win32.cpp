// Fennowick on Windows: a console program whose windows are Win32's. Builds
// the frontend and hands over to the start-up sequence.
#include "ui/win32/run.h"

int main() { return ui::win32::run_launcher(); }
