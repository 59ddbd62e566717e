#!/usr/bin/env bash
# The collection as Ansible sees it: ansible-doc renders every module's documentation, and
# ansible-galaxy builds the collection archive.
# Usage: test_collection.sh COLLECTIONS_DIR
set -euo pipefail
if ! command -v ansible-doc >/dev/null; then
  echo "SKIPPED: ansible-core is missing (scripts/install-deps.sh installs it)."
  exit 77
fi
collections=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ANSIBLE_COLLECTIONS_PATH=$collections ANSIBLE_LOCAL_TEMP=$work/tmp ANSIBLE_NOCOLOR=1
modules=$(ls "$collections/ansible_collections/tolvane/gateway/plugins/modules" | sed -n 's/\.py$//p')
[ -n "$modules" ] || { echo "FAIL: no modules"; exit 1; }
listed=$(ansible-doc --list tolvane.gateway 2>&1)
for m in $modules; do
  ansible-doc "tolvane.gateway.$m" >"$work/$m.txt" 2>&1 ||
    { cat "$work/$m.txt"; echo "FAIL: ansible-doc tolvane.gateway.$m"; exit 1; }
  grep -q "^> TOLVANE.GATEWAY.${m^^}" "$work/$m.txt" || { echo "FAIL: $m has no title"; exit 1; }
  grep -q "EXAMPLES:" "$work/$m.txt" || { echo "FAIL: $m has no examples"; exit 1; }
  grep -q "tolvane.gateway.$m" <<<"$listed" || { echo "FAIL: $m is not listed"; exit 1; }
done
ansible-galaxy collection build "$collections/ansible_collections/tolvane/gateway" \
  --output-path "$work" >"$work/build.txt" 2>&1 || { cat "$work/build.txt"; exit 1; }
ls "$work"/tolvane-gateway-*.tar.gz >/dev/null
echo "PASS: $(echo $modules | wc -w) modules documented, collection built"
