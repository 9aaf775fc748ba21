#!/bin/sh
# Prints a recipe of the README as it is written there: the fenced block that
# follows the line "<!-- recipe NAME -->" (a comment, not shown when the
# README is read), without its fences. Tests run the recipes from here, so
# that the README says what they run.
#
# Usage: readme_recipe.sh README.md NAME

set -eu
readme=$1 name=$2
awk -v marker="<!-- recipe $name -->" '
  $0 == marker { found = 1; next }
  found == 1 && /^```/ { found = 2; next }
  found == 1 { exit 1 }
  found == 2 && /^```/ { done = 1; exit }
  found == 2 { print }
  END { if (!done) exit 1 }
' "$readme" || {
  echo "readme_recipe: no recipe \"$name\" in $readme (a line \"<!-- recipe $name -->\" right before a fenced block)" >&2
  exit 1
}
