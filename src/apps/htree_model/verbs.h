// The verbs of htree_model, one function each, called with the arguments
// after the verb (argv[0] is "htree_model VERB").
#pragma once

int verb_fit(int argc, char **argv);
int verb_score(int argc, char **argv);
int verb_sample(int argc, char **argv);
int verb_query(int argc, char **argv);
int verb_predict(int argc, char **argv);
int verb_export(int argc, char **argv);
