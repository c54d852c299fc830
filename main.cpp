// Fennowick: builds the application and hands over to the start-up sequence.
#include "ui/run.h"

int main(int argc, char** argv) { return ui::run_launcher(argc, argv); }
