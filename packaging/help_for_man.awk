# Puts a --help text into the form help2man makes a whole manual page of:
#
# - The Usage block as help2man reads the SYNOPSIS: "Usage: PROGRAM ..." and
#   one "  or: PROGRAM ..." line per further form. A form may be written on
#   several lines, its continuation lines indented (they are joined to it);
#   a further form is a line that starts, after its indent (and an optional
#   "or:"), with the program's name. The block ends at the first line that is
#   neither.
# - "Exit status:" (a heading in the first column) as help2man's mark of a
#   section of its own, "*Exit status*": the page's EXIT STATUS. Other
#   headings stay subsections of the DESCRIPTION.
#
# The rest passes unchanged.
#
# Usage: awk -v program=NAME -f help_for_man.awk HELP_TEXT

function flush() {
  if (form != "") print form
  form = ""
}

state == "" && $0 ~ "^Usage: " {
  form = $0
  state = "usage"
  next
}
state == "usage" {
  if ($0 ~ "^[ \t]+(or:[ \t]+)?" program "([ \t]|$)") {
    flush()
    sub(/^[ \t]+(or:[ \t]+)?/, "")
    form = "  or: " $0
    next
  }
  if ($0 ~ /^[ \t]+[^ \t]/) {
    sub(/^[ \t]+/, "")
    form = form " " $0
    next
  }
  flush()
  state = "after"
}
/^Exit status:[ \t]*$/ {
  print "*Exit status*"
  next
}
{ print }
END { flush() }
