#!/usr/bin/env bash
# Fails when translations/tolvane_en.ts is not complete for the sources: a marked text without
# its entry (missing), an entry whose text is gone from the sources (obsolete), or one not yet
# translated (unfinished). lupdate runs on a copy; the repository's file never changes here.
#   scripts/check-translations.sh [LUPDATE]
# Fix: cmake --build build --target tolvane_catalogue_lupdate, then translate what it added
# (docs/GLOSSARY.md has the words).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lupdate=${1:-/usr/lib/qt6/bin/lupdate}
ts=$root/translations/tolvane_en.ts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$ts" "$work/tolvane_en.ts"
cd "$root"
# The same options as the catalogue's update target (translations/CMakeLists.txt).
mapfile -t sources < <(find src -name '*.cpp' -o -name '*.h' | LC_ALL=C sort)
"$lupdate" -silent -tr-function-alias translate+=Tr,translate+=QTr,QT_TRANSLATE_NOOP+=TrNoop \
  -locations none -source-language zh_CN -target-language en -I src "${sources[@]}" \
  -ts "$work/tolvane_en.ts"
python3 - "$work/tolvane_en.ts" <<'PY'
import sys, xml.etree.ElementTree as ET
problems = []
for context in ET.parse(sys.argv[1]).getroot().iter('context'):
    name = context.findtext('name')
    for message in context.iter('message'):
        kind = message.find('translation').get('type')
        if kind in ('unfinished', 'obsolete', 'vanished'):
            what = {'unfinished': 'missing or unfinished', 'obsolete': 'obsolete',
                    'vanished': 'obsolete'}[kind]
            problems.append(f"{what}: [{name}] {message.findtext('source')!r}")
for p in problems:
    print(p)
if problems:
    print(f"tolvane_en.ts is not complete: {len(problems)} entries "
          "(cmake --build build --target tolvane_catalogue_lupdate, then translate)")
    sys.exit(1)
PY
