// A request, from another thread, that a long run stop early: the Python
// bindings make one when Ctrl-C reaches the interpreter during a fit. The
// long loops of learning (each way on each fold, each EM iteration, each
// number of components tried) check it and return the Error interrupted()
// gives, so the run unwinds as from any other error: its threads joined,
// its memory freed, nothing written. One flag for the process, as there is
// one interpreter; the programs never set it.
#pragma once

#include "base/error.h"

void request_interrupt();
void clear_interrupt();
// An Error ("interrupted") once a request is made, else success.
Status interrupted();
