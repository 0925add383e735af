#!/usr/bin/env bash
# Fails when docs/architecture.md names a source, test or script path that does not exist, so that
# the map of the code cannot drift from it. A path is a `quoted` word with a slash in it, read from
# the repository's root or from src/; a name without its extension stands for the files of that
# name (`src/corelink/kern_router` for its .h and .cpp), and a * matches as in the shell.
set -euo pipefail
cd "$(dirname "$0")/.."

python3 - docs/architecture.md <<'PY'
import glob, os, re, sys

# Names of the installed package and of the running system, not of this repository.
NOT_HERE = {"ui/"}

missing = []
for doc in sys.argv[1:]:
    text = open(doc, encoding="utf-8").read()
    for quoted in re.findall(r"`([^`\n]+)`", text):
        word = quoted.split()[0]
        if "/" not in word or word in NOT_HERE or word.startswith("/"):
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
            missing.append(f"{doc}: `{quoted}` names no file or folder here")

for m in missing:
    print(m, file=sys.stderr)
sys.exit(1 if missing else 0)
PY
