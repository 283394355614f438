#!/bin/sh
# Remakes every fixture: runs each tests/data/<format>/make.sh in turn.
set -eu
cd "$(dirname "$0")"
for script in */make.sh; do
  echo "make-fixtures: $script"
  sh "$script"
done
