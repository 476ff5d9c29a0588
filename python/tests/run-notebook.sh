#!/usr/bin/env bash
# Executes a notebook headless, as a reader would run it from its folder, with its figures
# drawn inline; fails on any error, or when a figure was not made.
# Usage: run-notebook.sh JUPYTER NOTEBOOK FIGURES [KEEP]
#   FIGURES: how many PNG figures the notebook draws; KEEP: a folder to keep them in.
set -euo pipefail
jupyter="$1"
notebook="$2"
figures="$3"
keep="${4:-}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
unset MPLBACKEND
(cd "$(dirname "$notebook")" && "$jupyter" nbconvert --to notebook --execute \
  --ExecutePreprocessor.timeout=300 --output-dir "$scratch" --output executed "$notebook")
/usr/bin/python3 - "$scratch/executed.ipynb" "$figures" "$keep" <<'PY'
import base64, json, os, sys

executed, wanted, keep = sys.argv[1], int(sys.argv[2]), sys.argv[3]
pictures = [base64.b64decode(output["data"]["image/png"])
            for cell in json.load(open(executed))["cells"] if cell["cell_type"] == "code"
            for output in cell["outputs"] if "image/png" in output.get("data", {})]
assert len(pictures) == wanted, f"{len(pictures)} figures drawn, not {wanted}"
for number, picture in enumerate(pictures, 1):
    assert picture.startswith(b"\x89PNG") and len(picture) > 8000, f"figure {number}: {len(picture)} bytes"
    if keep:
        with open(os.path.join(keep, f"figure-{number}.png"), "wb") as file:
            file.write(picture)
print(f"{len(pictures)} figures:", ", ".join(f"{len(p) // 1024} kB" for p in pictures))
PY
