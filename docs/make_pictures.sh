#!/bin/sh
# Regenerates the pictures in docs/ from the examples, with the programs of
# a build directory (default: build; run `make build` first) and Graphviz.
# A picture is replaced only once it has been drawn completely, so a failed
# step leaves the committed one as it was.
#
#   sh docs/make_pictures.sh [BUILD]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
command -v dot >/dev/null || { echo "make_pictures.sh: needs Graphviz's dot" >&2; exit 1; }
for p in greedy_htree htree_check htree_export; do
  [ -x "$build/$p" ] || { echo "make_pictures.sh: no $build/$p; run make build first" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The junction tree of the README's example, vertices shown by name.
"$build/greedy_htree" --whgraph examples/wet_morning.whgraph --htree "$tmp/wet_morning.htree" --nodebug >/dev/null
"$build/htree_check" --whgraph examples/wet_morning.whgraph --htree "$tmp/wet_morning.htree" >/dev/null
"$build/htree_export" --htree "$tmp/wet_morning.htree" --format dot --whgraph examples/wet_morning.whgraph \
  > "$tmp/wet_morning.dot"
dot -Tsvg "$tmp/wet_morning.dot" > "$tmp/wet_morning_junction_tree.svg"
[ -s "$tmp/wet_morning_junction_tree.svg" ] || { echo "make_pictures.sh: dot drew nothing" >&2; exit 1; }
mv "$tmp/wet_morning_junction_tree.svg" docs/wet_morning_junction_tree.svg
echo "wrote docs/wet_morning_junction_tree.svg"
