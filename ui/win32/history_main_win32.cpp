// Fennowick History on Windows: a console program whose window is Win32's.
// Builds the frontend and hands over to the history window's start.
#include "ui/win32/run.h"

int main() { return ui::win32::run_history(); }
