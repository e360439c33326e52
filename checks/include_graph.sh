#!/usr/bin/env bash
# The include graph of src/: prints the layers and which lower layers each
# one uses, and fails on an include that points up (or sideways into a layer
# not below) and on a loop between two units (a header and its source).
set -euo pipefail
cd "$(dirname "$0")/.."

python3 - <<'PY'
import pathlib, re, sys

# Each layer and the layers it may include, top first.
LAYERS = {
    # The WebAssembly module's runtime and async work, beside the binding.
    "wasm": {"exports", "async", "js", "napi", "lanes", "password", "common"},
    "exports": {"async", "js", "napi", "lanes", "password", "common"},
    "async": {"js", "napi", "common"},
    "js": {"napi", "common"},
    "lanes": {"napi", "password", "common"},
    "napi": {"common"},
    "password": {"common"},
    "common": set(),
}
include = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([a-z_0-9]+)\.(?:h|inc)"', re.M)
units, used, faults = {}, {layer: set() for layer in LAYERS}, []
for path in sorted(pathlib.Path("src").glob("*/*")):
    if path.suffix not in (".h", ".cpp", ".inc"):
        continue
    layer, unit = path.parent.name, f"{path.parent.name}/{path.stem}"
    if layer not in LAYERS:
        faults.append(f"{path}: folder {layer} is in no layer")
        continue
    edges = units.setdefault(unit, set())
    for target_layer, name in include.findall(path.read_text()):
        target = f"{target_layer}/{name}"
        if target_layer != layer:
            used[layer].add(target_layer)
            if target_layer not in LAYERS[layer]:
                faults.append(f"{path}: includes {target}, which is not below {layer}")
        if target != unit:
            edges.add(target)

def loop_from(start):
    stack, seen = [(start, [start])], set()
    while stack:
        node, trail = stack.pop()
        for nxt in units.get(node, ()):
            if nxt == start:
                return trail + [start]
            if nxt not in seen:
                seen.add(nxt)
                stack.append((nxt, trail + [nxt]))
    return None

loops = set()
for unit in sorted(units):
    trail = loop_from(unit)
    if trail and frozenset(trail) not in loops:
        loops.add(frozenset(trail))
        faults.append("loop: " + " -> ".join(trail))

for layer in LAYERS:
    below = ", ".join(sorted(used[layer])) or "nothing"
    print(f"  {layer:<9} uses {below}")
for fault in faults:
    print(fault, file=sys.stderr)
sys.exit(1 if faults else 0)
PY
