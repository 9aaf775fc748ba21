# The pristine Debian 12 root that the clean-room test and the service's
# test under systemd start from: made once with debootstrap from this
# machine's configured Debian mirror, and kept. Sourced by both (bash).

suite=bookworm # Debian 12

# The first deb URI of this machine's sources that serves $suite.
configured_mirror() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk -v suite="$suite" '$1 == "deb" {
      i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
      if ($(i + 1) == suite) { print $i; exit } }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    # deb822 stanzas, separated by blank lines.
    awk -v suite="$suite" '
      function stanza_end() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && uris != "") {
          split(uris, u, " "); print u[1]; exit
        }
        types = uris = suites = ""
      }
      /^[ \t]*$/ { stanza_end(); next }
      /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
      /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
      /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
      END { stanza_end() }' "$file"
  done
}

# Makes ROOT (if it is not there yet, marked complete) with debootstrap,
# its log in LOG; false with the reason on standard error if it cannot.
make_pristine_root() {
  local pristine=$1 log=$2 mirror
  [ -f "$pristine/.complete" ] && return 0
  mirror=$(configured_mirror | head -n 1)
  if [ -z "$mirror" ]; then
    echo "pristine root: no deb source for $suite in /etc/apt/sources.list*" >&2
    return 1
  fi
  rm -rf --one-file-system "$pristine.partial"
  echo "pristine root: making a Debian 12 root with debootstrap from $mirror (once; log in $log)"
  if ! debootstrap "$suite" "$pristine.partial" "$mirror" >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "pristine root: debootstrap failed" >&2
    return 1
  fi
  # A fresh system's package cache is empty.
  rm -f "$pristine.partial"/var/cache/apt/archives/*.deb
  rm -rf --one-file-system "$pristine"
  mv "$pristine.partial" "$pristine"
  touch "$pristine/.complete"
}
