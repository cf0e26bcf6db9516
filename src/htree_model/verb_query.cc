#include <stdio.h>

#include "htree_model/verbs.h"

int verb_query(int, char **) {
  fprintf(stderr, "htree_model query: not built yet\n");
  return 2;
}
