#!/usr/bin/env bash
# Fails when docs/architecture.md or docs/porting.md names a source, test or script path that does
# not exist, so that the map of the code cannot drift from it. A path is a `quoted` word with a
# slash in it, read from the repository's root or from src/; a name without its extension stands
# for the files of that name (`src/corelink/kern_router` for its .h and .cpp), and a * matches as
# in the shell. In a table's last column (the tests) a quoted test file's stem counts too
# (`fragen_test`, `bridge_test.cpp`, `ziehen*`): it must name a file under tests/.
set -euo pipefail
cd "$(dirname "$0")/.."

python3 - docs/architecture.md docs/porting.md <<'PY'
import glob, os, re, sys

# Names of the installed package and of the running system, not of this repository.
NOT_HERE = {"ui/"}

missing = []
for doc in sys.argv[1:]:
    if not os.path.exists(doc):
        missing.append(f"{doc}: the document itself is missing")
        continue
    for number, line in enumerate(open(doc, encoding="utf-8"), 1):
        cells = line.rstrip().split("|") if line.startswith("|") else []
        for quoted in re.findall(r"`([^`\n]+)`", line):
            word = quoted.split()[0]
            if "/" not in word:
                if len(cells) > 3 and quoted in cells[-2] and re.fullmatch(
                        r"[a-z_]+(_test(\.cpp)?|\*)", word):
                    stem = word.rstrip("*")
                    if not glob.glob(f"tests/**/{stem}*", recursive=True):
                        missing.append(f"{doc}:{number}: test `{quoted}` names no test file here")
                continue
            if word in NOT_HERE or word.startswith("/"):
                continue
            if ":" in word or "<" in word or word.startswith(("-", "$", "~")):
                continue
            found = False
            for base in ("", "src/"):
                p = base + word
                if glob.glob(p) or glob.glob(p.rstrip("/") + ".*"):
                    found = True
                    break
            if not found:
                missing.append(f"{doc}:{number}: `{quoted}` names no file or folder here")

for m in missing:
    print(m, file=sys.stderr)
sys.exit(1 if missing else 0)
PY
