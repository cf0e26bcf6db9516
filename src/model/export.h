// The model in the formats that other tools read. Each writer writes the
// whole document to f; the caller checks the stream.
#pragma once

#include <stdio.h>

#include "htree_model/model.h"

// BIF 0.15 (read by bnlearn and pgmpy).
void write_bif(FILE *f, const Model &m);
// XMLBIF 0.3 (Weka, pgmpy).
void write_xmlbif(FILE *f, const Model &m);
// The UAI format, network type BAYES (toulbar2, libDAI, merlin).
void write_uai(FILE *f, const Model &m);
// Hugin's .net format.
void write_net(FILE *f, const Model &m);
