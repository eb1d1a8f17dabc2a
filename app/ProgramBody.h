#pragma once
// Start-up, message loop and end of the program; returns the process exit code.
int ProgramBody(int argc, char** argv);

// Drops a lone printer whose name contains "Rendering" from the printer list; a failure
// while reading or changing the list is ignored.
void RemoveRenderingPrinter();
