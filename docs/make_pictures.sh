#!/bin/sh
# Regenerates the pictures in docs/ from the examples, with the programs of
# a build directory (default: build; run `make build` first) and Graphviz.
#
#   sh docs/make_pictures.sh [BUILD]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The junction tree of the README's example, vertices shown by name.
"$build/greedy_htree" --whgraph examples/wet_morning.whgraph --htree "$tmp/wet_morning.htree" --nodebug >/dev/null
"$build/htree_check" --whgraph examples/wet_morning.whgraph --htree "$tmp/wet_morning.htree" >/dev/null
"$build/htree_export" --htree "$tmp/wet_morning.htree" --format dot --whgraph examples/wet_morning.whgraph \
  > "$tmp/wet_morning.dot"
dot -Tsvg "$tmp/wet_morning.dot" > docs/wet_morning_junction_tree.svg
echo "wrote docs/wet_morning_junction_tree.svg"
