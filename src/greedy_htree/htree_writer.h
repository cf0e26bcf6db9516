// Writing the htree file and the run report.
#pragma once

// Writes the htree file and prints the run report.
void output();
