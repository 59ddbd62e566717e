#!/usr/bin/env bash
# Checks man pages: roff without warnings, and every long option that the program's --help
# prints appears in its page.
#
#   check_man_pages.sh PAGE PROGRAM [PAGE PROGRAM]...
#
# Exit status: 0 all good, 1 a check failed, 2 wrong usage, 77 no roff checker installed (skip).
set -u

if (($# == 0 || $# % 2 != 0)); then
    echo "usage: $0 PAGE PROGRAM [PAGE PROGRAM]..." >&2
    exit 2
fi

if command -v groff >/dev/null 2>&1; then
    roff_warnings() { groff -man -ww -z "$1" 2>&1; }
elif command -v man >/dev/null 2>&1; then
    roff_warnings() { man --warnings -l "$1" 2>&1 >/dev/null; }
else
    echo "SKIP: neither groff nor man is installed" >&2
    exit 77
fi

# The page's text with roff's escaped hyphens and font changes undone, so that "\-\-fast" and
# "\fB\-\-fast\fR" both read "--fast".
page_text() {
    sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\f([A-Z][A-Z]//g' -e 's/\\c$//' "$1"
}

failed=0
while (($# > 0)); do
    page=$1 program=$2
    shift 2
    if [[ ! -r $page ]]; then
        echo "FAIL: cannot read page $page" >&2
        failed=1
        continue
    fi

    warnings=$(roff_warnings "$page")
    if [[ -n $warnings ]]; then
        echo "FAIL: $page has roff warnings:" >&2
        echo "$warnings" >&2
        failed=1
    fi

    if ! help=$("$program" --help 2>&1); then
        echo "FAIL: $program --help did not succeed:" >&2
        echo "$help" >&2
        failed=1
        continue
    fi
    options=$(grep -oE -- '--[a-z][a-z0-9-]*[a-z0-9]' <<<"$help" | sort -u)
    if [[ -z $options ]]; then
        echo "FAIL: $program --help lists no long options" >&2
        failed=1
        continue
    fi
    text=$(page_text "$page")
    for option in $options; do
        if ! grep -qE -- "(^|[^a-z0-9-])${option}([^a-z0-9-]|$)" <<<"$text"; then
            echo "FAIL: $page does not mention $option (printed by $program --help)" >&2
            failed=1
        fi
    done
    echo "checked $page against $program: $(wc -w <<<"$options") long options" >&2
done
exit "$failed"
