#!/usr/bin/env bash
# Requirements to tests and back, as CI and a reviewer use them, on our own suite:
#   selection   --req and --tag choose by the scripts' headers, with -k and --exclude; status 5
#               when nothing is left
#   matrix      no requirement of docs/requirements.csv is untested; a failing script fails the
#               requirements it names, and a requirement no script names is untested
#   junit       each testcase carries its requirements as properties, read back with a parser
#   evidence    the pack of our suite, written twice from two folders: the same bytes; its
#               manifest's digests are those of the files; a folder with a file in it is
#               refused and left as it was; nothing is written outside the pack
# Usage: check_trace.sh ZELK_SUITE   (from the project root)
set -u
suite=$(realpath "$1")
root=$(pwd)
source "$(dirname "$0")/lib.sh"
requirements="$root/docs/requirements.csv"
scripts=("$root/system_tests/tc" "$root/system_tests/timing")

# ---- selection
count() { "$suite" --list "$@" "${scripts[@]}" 2>/dev/null | wc -l; }
expect "--req BST-5" 10 "$(count --req BST-5)"
expect "--req 'CHG-*'" 16 "$(count --req 'CHG-*')"
expect "--tag smoke" 5 "$(count --tag smoke)"
expect "--tag smoke --req PWR-1 (both kinds must match)" 1 "$(count --tag smoke --req PWR-1)"
expect "--req 'BST-*' -k timing (with -k)" 19 "$(count --req 'BST-*' -k timing)"
expect "--req 'BST-*' --exclude TF" 14 "$(count --req 'BST-*' --exclude TF)"
expect "--req PWR (no glob: the whole ID)" 0 "$(count --req PWR)"
"$suite" --req NO-SUCH "${scripts[@]}" >"$work/none.out" 2>"$work/none.err"
expect "status when --req selects nothing" 5 "$?"
check "the message names the rule" "--req 'NO-SUCH' matched none of the 72 scripts found" "$work/none.err"

# ---- the matrix of a suite with a failing script and a requirement no script names
mkdir -p "$work/s"
printf 'id,title\nA-1,"Power, on"\nA-2,Start\nA-3,Never named\n' >"$work/reqs.csv"
printf '# req: A-1\npower\nexpect power on\n' >"$work/s/pass.zelk"
printf '# req: A-1, A-2\n# tag: smoke\npower\nexpect power off\n' >"$work/s/fail.zelk"
printf '# req: A-9\npower\n' >"$work/s/unknown.zelk"
printf 'power\n' >"$work/s/plain.zelk"
(cd "$work" && "$suite" --requirements reqs.csv --trace trace.csv --junit junit.xml s \
    >out 2>err)
expect "status of a run with a failing script" 1 "$?"
check "warning: an ID the list lacks" "names requirement 'A-9', which reqs.csv lacks" "$work/err"
check "warning: a requirement no script names" "requirement 'A-3' is named by no script of this run" "$work/err"
python3 - "$work" <<'PY' || fail "the matrix and JUnit of the small suite"
import csv, sys, xml.etree.ElementTree as ET
work = sys.argv[1]
rows = list(csv.DictReader(open(work + "/trace.csv", newline="", encoding="utf-8")))
by_id = {r["id"]: r for r in rows if r["id"]}
assert by_id["A-1"]["title"] == "Power, on", by_id["A-1"]
assert by_id["A-1"]["status"] == "failed" and by_id["A-1"]["failed"] == "s/fail.zelk", by_id["A-1"]
assert by_id["A-1"]["scripts"].split("\n") == ["s/fail.zelk", "s/pass.zelk"], by_id["A-1"]
assert by_id["A-2"]["status"] == "failed", by_id["A-2"]
assert by_id["A-3"]["status"] == "untested" and by_id["A-3"]["scripts"] == "", by_id["A-3"]
assert by_id["A-9"]["title"] == "(not in the requirements list)", by_id["A-9"]
assert by_id["A-9"]["status"] == "verified", by_id["A-9"]
apart = [r["scripts"] for r in rows if not r["id"]]
assert apart == ["s/plain.zelk"], apart
cases = {c.get("name"): c for c in ET.parse(work + "/junit.xml").getroot().iter("testcase")}
def props(name):
    return [(p.get("name"), p.get("value")) for p in cases[name].findall("./properties/property")]
assert props("s/fail.zelk") == [("requirement", "A-1"), ("requirement", "A-2"), ("tag", "smoke")], props("s/fail.zelk")
assert props("s/pass.zelk") == [("requirement", "A-1")], props("s/pass.zelk")
assert props("s/plain.zelk") == [], props("s/plain.zelk")
# The schema's order: properties before the failure.
assert [child.tag for child in cases["s/fail.zelk"]] == ["properties", "failure"]
PY

# ---- the evidence pack of our suite, twice, from two folders
for run in one two; do
    mkdir -p "$work/$run"
    (cd "$work/$run" && "$suite" --evidence pack --requirements "$requirements" \
        "${scripts[@]}" "$root/system_tests/properties.zelkprop" >out 2>err)
    expect "status of the evidence run ($run)" 0 "$?"
done
diff -r "$work/one/pack" "$work/two/pack" >"$work/pack.diff" || fail "two runs wrote different packs: $(head -20 "$work/pack.diff")"
expect "what the run wrote beside the pack" "err
out
pack" "$(ls -A "$work/one")"
python3 - "$work/one/pack" "$root" <<'PY' || fail "the evidence pack"
import csv, hashlib, json, os, sys
pack, root = sys.argv[1], sys.argv[2]
def sha(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()
manifest = json.load(open(pack + "/manifest.json", encoding="utf-8"))
names = sorted(os.listdir(pack))
assert names == sorted(["README.md", "coverage.html", "coverage.json", "faults.json",
                        "faults.txt", "junit.xml", "manifest.json", "properties.json",
                        "properties.txt", "trace.csv", "trace.html", "trace.md"]), names
listed = {f["path"]: f for f in manifest["files"]}
assert sorted(listed) == [n for n in names if n != "manifest.json"], sorted(listed)
for name, entry in listed.items():
    assert entry["sha256"] == sha(pack + "/" + name), name
    assert entry["bytes"] == os.path.getsize(pack + "/" + name), name
inputs = {i["path"]: i for i in manifest["inputs"]}
kinds = sorted({i["kind"] for i in manifest["inputs"]})
assert kinds == ["property file", "requirements", "script", "snapshot"], kinds
assert sum(i["kind"] == "script" for i in manifest["inputs"]) == 72
for path, entry in inputs.items():
    assert entry["sha256"] == sha(path), path
assert manifest["command"][1:3] == ["--evidence", "pack"], manifest["command"]
assert manifest["tool"]["name"] == "zelk_suite" and manifest["tool"]["version"]
assert "written" not in manifest
assert manifest["results"] == {"scripts": 72, "passed": 72, "failed": 0}, manifest["results"]
assert manifest["requirements"] == {"verified": 29, "failed": 0, "untested": 0}
rows = list(csv.DictReader(open(pack + "/trace.csv", newline="", encoding="utf-8")))
untested = [r["id"] for r in rows if r["status"] == "untested"]
assert not untested, "requirements no script verifies: %s" % untested
assert all(r["status"] == "verified" for r in rows if r["id"]), rows
assert not [r for r in rows if not r["id"]], "every script of ours names a requirement"
assert all(int(r["outcomes exercised"]) > 0 and r["faults killed"].isdigit() for r in rows)
readme = open(pack + "/README.md", encoding="utf-8").read()
for name in names:
    assert "`%s`" % name in readme, name
assert "4 proved, 0 not proved" in open(pack + "/properties.txt").read()
PY
# --timestamp says when, in the manifest
(cd "$work/one" && "$suite" --evidence stamped --timestamp "$root/system_tests/tc" >/dev/null 2>&1)
grep -q '"written": "20[0-9][0-9]-' "$work/one/stamped/manifest.json" || fail "--timestamp wrote no time"

# A folder with a file in it is refused, and the file is left as it was.
mkdir -p "$work/full" && echo mine >"$work/full/notes.txt"
"$suite" --evidence "$work/full" "$root/system_tests/tc" >/dev/null 2>"$work/full.err"
expect "status for a pack folder with files" 2 "$?"
expect "the user's file" mine "$(cat "$work/full/notes.txt")"
expect "the folder's files" notes.txt "$(ls -A "$work/full")"
# A report asked for inside the pack's folder is refused.
"$suite" --evidence "$work/p2" --junit "$work/p2/j.xml" "$root/system_tests/tc" >/dev/null 2>"$work/inside.err"
expect "status for a report inside the pack" 2 "$?"
# Property files that cannot be read or have a mistake: status 2, and no pack.
printf 'bad: never mode=Boost\n' >"$work/bad.zelkprop"
for props in "$work/missing.zelkprop" "$work/bad.zelkprop"; do
    "$suite" --evidence "$work/p3" "$root/system_tests/tc" "$props" >/dev/null 2>"$work/props.err"
    status=$?
    expect "status for $(basename "$props")" 2 "$status"
    [ ! -e "$work/p3" ] || fail "a pack was begun for $(basename "$props")"
done
check "the mistake, at its line" "bad.zelkprop:1:" "$work/props.err"
# Requirements files with mistakes: status 2, each with its line.
printf 'id,title\nX-1,a\nX-1,b\n,c\n' >"$work/bad.csv"
"$suite" --requirements "$work/bad.csv" "$root/system_tests/tc" >/dev/null 2>"$work/bad.err"
expect "status for a requirements file with mistakes" 2 "$?"
check "a duplicate, at its line" "bad.csv:3: error: duplicate requirement ID 'X-1' (first at line 2)" "$work/bad.err"
check "a row without an ID" "bad.csv:4: error: a requirement without an ID" "$work/bad.err"

# The matrix's page and Markdown load nothing and close every element (Chromium shows the
# page: check_trace_page.sh).
python3 "$(dirname "$0")/check_page.py" table-html "$work/one/pack/trace.html" ||
    fail "the matrix page is not self-contained"
python3 "$(dirname "$0")/check_page.py" table-markdown "$work/one/pack/trace.md" ||
    fail "the matrix's Markdown tables"
exit "$failed"
