// veska: makes a local copy of the web from a browser's disk cache.
#include "run/run.h"

int main(int argc, char** argv) { return veska::run::run(argc, argv); }
