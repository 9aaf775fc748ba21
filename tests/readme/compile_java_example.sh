#!/bin/sh
# Compiles the README's Java example, as written there, against the jar's
# classes: a snippet that a user cannot compile fails here.
#
# Usage: compile_java_example.sh README.md JAVAC CLASSES_JAR

set -eu
readme=$1 javac=$2 classes=$3
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sh "$here/readme_recipe.sh" "$readme" java-example > "$work/example"
class=$(sed -n 's/^public \(final \)\{0,1\}class \([A-Za-z0-9_]*\).*/\2/p' "$work/example" | head -n 1)
[ -n "$class" ] || { echo "FAIL: the README's Java example declares no public class"; exit 1; }
cp "$work/example" "$work/$class.java"
mkdir "$work/classes"
"$javac" -encoding UTF-8 -Xlint:all -Werror -cp "$classes" -d "$work/classes" "$work/$class.java"
echo "ok: $class.java compiles against $classes"
