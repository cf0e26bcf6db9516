// Reading the whgraph file into the hyperedge store.
#pragma once

#include <string>

using std::string;

void read_whgraph(const string &name);

// The number of records of a complete file for the current nv and k:
// C(nv,0) + C(nv,1) + ... + C(nv,k+1). The counts must make it fit in an int.
int complete_nh();

int fact(int n);               // n!
int npermute(int n, int r);    // n (n-1) ... (n-r+1)
