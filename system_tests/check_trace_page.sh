#!/usr/bin/env bash
# The traceability matrix's page as a reader sees it: our suite's matrix, with its coverage
# column, opened in headless Chromium (the rows and statuses it shows) and printed to PDF.
# Chromium maps far more address space than the other checks allow themselves, so this is a
# test of its own.
# Usage: check_trace_page.sh ZELK_SUITE   (from the project root)
set -u
suite=$(realpath "$1")
source "$(dirname "$0")/lib.sh"
"$suite" --requirements docs/requirements.csv --coverage --snapshots=ignore \
    --cache-dir "$work/cache" --trace "$work/trace.html" system_tests/tc system_tests/timing \
    >"$work/out" 2>&1 || fail "the run that writes the matrix: $(tail -3 "$work/out")"
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
    fail "Chromium is not installed (.ci/install-deps installs it)"
else
    page="$work/trace.html"
    flags=(--headless --no-sandbox --disable-gpu --disable-quic --no-first-run
        --disable-background-networking --disable-component-update --disable-sync
        --user-data-dir="$work/chromium")
    timeout 120 "$browser" "${flags[@]}" --dump-dom "file://$page" >"$work/dom.html" 2>/dev/null
    python3 - "$work/dom.html" <<'PY' || fail "the page as Chromium shows it"
import re, sys
dom = open(sys.argv[1], encoding="utf-8").read()
rows = re.findall(r"<tr><td>([A-Z]+-\d+)</td>", dom)
assert len(rows) == 29, len(rows)
assert dom.count('class="verified">verified') == 29
assert "29 requirements" in dom and "29 verified, 0 failed, 0 untested" in dom
assert "<th>Outcomes exercised</th>" in dom
assert len(re.findall(r'<td class="num">\d+ of \d+</td>', dom)) == 29
PY
    timeout 120 "$browser" "${flags[@]}" --no-pdf-header-footer --print-to-pdf="$work/trace.pdf" \
        "file://$page" >/dev/null 2>&1
    python3 - "$work/trace.pdf" <<'PY' || fail "the page as printed"
import re, sys
pdf = open(sys.argv[1], "rb").read()
assert pdf.startswith(b"%PDF-"), pdf[:8]
pages = len(re.findall(rb"/Type\s*/Page[^s]", pdf))
assert 1 <= pages <= 6, pages
PY
fi
exit "$failed"
