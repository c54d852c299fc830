// Fennowick: builds the application and hands over to the start-up sequence.
#include "ui/startup.h"

int main(int argc, char** argv) { return run_launcher(argc, argv); }
