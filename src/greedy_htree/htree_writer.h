// Writing the htree file and the run report.
#pragma once

// Checks that the htree file is none of the inputs and opens it (a
// temporary file next to it, renamed into place by output()), so that a
// name that cannot be written fails before the reading starts.
void open_htree();

// Writes the htree file and prints the run report; opens the file first if
// open_htree() has not.
void output();
