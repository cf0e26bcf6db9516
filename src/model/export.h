// The model in the formats that other tools read, each as the whole
// document's text.
#pragma once

#include <string>

#include "model/model.h"

// BIF 0.15 (read by bnlearn and pgmpy).
std::string bif_text(const Model &m);
// XMLBIF 0.3 (Weka, pgmpy).
std::string xmlbif_text(const Model &m);
// The UAI format, network type BAYES (toulbar2, libDAI, merlin).
std::string uai_text(const Model &m);
// Hugin's .net format.
std::string net_text(const Model &m);
