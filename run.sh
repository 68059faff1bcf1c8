#!/usr/bin/env bash
# Builds both presets and shows the tool at work on a sample track it makes.
set -euo pipefail
cd "$(dirname "$0")"

scripts/build.sh

sample=build/sample
mkdir -p "$sample"
python3 - "$sample/sample.trk" <<'PY'
import struct, sys
offset, size = 2048, 2048 + 9625 + 512
data = bytearray((i * 37 + 11) & 0xFF for i in range(size))
data[4:8] = struct.pack("<i", offset)
data[offset:offset + 14] = struct.pack("<7H", 4123, 5210, 4987, 5555, 6001, 4800, 5123)
open(sys.argv[1], "wb").write(bytes(data))
PY
echo "== Sample track $sample/sample.trk, before the reset"
build/native/tarvik-cli info "$sample/sample.trk"
echo "== tarvik-cli reset"
build/native/tarvik-cli reset "$sample/sample.trk"
echo "== After the reset"
build/native/tarvik-cli info "$sample/sample.trk"
