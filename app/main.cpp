/*
 * Passes the command line to ProgramBody and exits with its result.
 */
#include "ProgramBody.h"

int main(int argc, char** argv) { return ProgramBody(argc, argv); }
