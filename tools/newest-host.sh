#!/usr/bin/env bash
# Prints the newest version of the npm package PACKAGE with major number
# MAJOR, or, when the registry cannot be asked, the newest one already
# unpacked in .hosts/ as .hosts/PREFIXVERSION.
#
#   bash tools/newest-host.sh PACKAGE MAJOR [PREFIX]
set -euo pipefail
cd "$(dirname "$0")/.."
package=$1 major=$2 prefix=${3:-}
newest=$(npm view "$package@$major" version --json 2>/dev/null |
  node -e 'for (const v of [].concat(JSON.parse(require("fs").readFileSync(0, "utf8")))) console.log(v)' 2>/dev/null |
  grep -E '^[0-9]+\.[0-9]+\.[0-9]+$' | sort -V | tail -1 || true)
if [ -z "$newest" ]; then
  newest=$(ls .hosts 2>/dev/null | sed -n "s/^${prefix}\\($major\\.[0-9]*\\.[0-9]*\\)\$/\\1/p" | sort -V | tail -1)
fi
[ -n "$newest" ] || { echo "no $package $major available" >&2; exit 1; }
echo "$newest"
