#!/usr/bin/env bash
# The layout check CI runs before the build:
#   - includes point one way: lib/ includes neither platform/ nor src/; platform/ does not include src/;
#   - inside platform/vesk_ui a folder includes only the folders below it (the order of its CMakeLists.txt);
#   - Qt headers appear only in platform/vesk_ui/qt, platform/vesk_ui/media and platform/vesk_portal_xdg (and
#     in the tests of those folders);
#   - every C++ source is formatted (clang-format-14 --dry-run --Werror).
# Prints one line per breach and exits 1 when there is any.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

failed=0
breach() {
  echo "layout: $1" >&2
  failed=1
}

# The sources: git's list in a checkout, every file under the three trees and tests/ otherwise (a tree without
# .git is checked as fully as a checkout). No source at all is a breach, not a pass.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  sources=$(git ls-files -co --exclude-standard -- '*.h' '*.hpp' '*.cpp' | grep -v '^build/')
else
  sources=$(find lib platform src tests -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) 2>/dev/null | sort)
fi
if [ -z "$sources" ]; then
  echo "layout: no C++ sources found under $root" >&2
  exit 1
fi

# One pass over every include line: "file:line:text".
include_breaches=$(xargs grep -Hn '^[[:space:]]*#[[:space:]]*include' <<<"$sources" | awk '
  BEGIN {
    # The folders a platform/vesk_ui folder may include, itself included (the order of its CMakeLists.txt).
    may["core"] = " core "
    may["access"] = " core access "
    may["paint"] = " core access paint "
    may["widget"] = " core access paint widget "
    may["widgets"] = " core access paint widget widgets "
    may["media"] = " core access paint widget media "
    may["search"] = " core search "
    may["decode"] = " core decode "
    may["store"] = " core access paint widget decode store "
    may["window"] = " core access paint widget decode store window "
    may["qt"] = " core access paint widget decode store window qt "
  }
  {
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2)
    number = rest; sub(/:.*/, "", number)
    text = substr(rest, length(number) + 2)
    where = file ":" number ": " text
    target = ""; system_header = ""
    if (match(text, /"[^"]*"/)) target = substr(text, RSTART + 1, RLENGTH - 2)
    if (match(text, /<[^>]*>/)) system_header = substr(text, RSTART + 1, RLENGTH - 2)
    if (target ~ /(^|\/)\.\.?\//) print where " (includes name a header from the repository root, never a relative path)"
    if (system_header ~ /^(lib|platform|src)\//) print where " (our headers are included with quotes, from the repository root)"
    if (file ~ /^lib\// && target ~ /^(platform|src)\//) print where " (lib/ includes only lib/)"
    if (file ~ /^platform\// && target ~ /^src\//) print where " (platform/ does not include src/)"
    if (file ~ /^platform\/vesk_ui\/[a-z_]+\// && target ~ /^platform\/vesk_ui\//) {
      split(file, f, "/"); split(target, t, "/")
      if (!(f[3] in may)) print where " (vesk_ui/" f[3] " is not a listed folder)"
      else if (index(may[f[3]], " " t[3] " ") == 0) print where " (vesk_ui/" f[3] " may include only:" may[f[3]] ")"
    }
    qt_folder = file ~ /^(tests\/)?platform\/(vesk_ui\/qt|vesk_ui\/media|vesk_portal_xdg)\//
    qt_header = system_header ~ /^Q[A-Za-z]*(\/|$)/ || system_header ~ /^q[a-z0-9_]*\.h$/ || target ~ /^Qt[A-Za-z]*\//
    if (qt_header && !qt_folder) print where " (Qt headers only in the Qt folders)"
  }')
if [ -n "$include_breaches" ]; then
  while IFS= read -r line; do breach "$line"; done <<<"$include_breaches"
fi

if ! command -v clang-format-14 >/dev/null; then
  breach "clang-format-14 is not installed (tools/debian-packages.txt lists it)"
else
  if ! xargs clang-format-14 --dry-run --Werror <<<"$sources" 2>/tmp/check-layout-format.$$; then
    grep -o '^[^:]*:[0-9]*:[0-9]*: error' /tmp/check-layout-format.$$ | cut -d: -f1 | sort -u |
      while IFS= read -r unformatted; do echo "layout: $unformatted is not formatted (clang-format-14 -i)" >&2; done
    failed=1
  fi
  rm -f /tmp/check-layout-format.$$
fi

[ "$failed" -eq 0 ] && echo "layout: ok"
exit "$failed"
