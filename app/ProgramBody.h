#pragma once
// Start-up, message loop and end of the program; returns the process exit code.
int ProgramBody(int argc, char** argv);
