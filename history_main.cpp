// Fennowick History: builds the application and hands over to the history
// window's start.
#include "ui/run.h"

int main(int argc, char** argv) { return ui::run_history(argc, argv); }
