#!/usr/bin/env bash
# Writes the seeds of fuzz_pk3_open into fuzz/seeds/pk3_open with the pk3 writer of a
# built tree: stored and deflated members, configuration files, long names, and
# members whose directory entries claim sizes far beyond the archive.
# Usage: fuzz/seeds/pk3_open.sh [build directory, default build]
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
writer="${1:-$top/build}/tools/pk3writer"
out="$top/fuzz/seeds/pk3_open"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

printf '// the base configuration\nset sv_hostname "seed"\nbind w +forward\n' >"$work/cfg"
printf 'Seed content for the archive fuzzer\n' >"$work/txt"
printf 'textures/seed/wall\n{\n\t{\n\t\tmap textures/seed/wall.tga\n\t}\n}\n' >"$work/shader"
head -c 600 /dev/zero | tr '\0' 'a' >"$work/repeat"
printf 'SEED\056\000\000\000' >"$work/bin"
long=$(printf 'dir%.0s/' $(seq 1 40))name.txt
longer=$(printf 'x%.0s' $(seq 1 300)).cfg

"$writer" "$out/stored.pk3" "stored:scripts/seed.shader=$work/shader" \
  "stored:maps/seed.bsp=$work/bin" "stored:empty.txt=/dev/null"
"$writer" "$out/deflated.pk3" "scripts/seed.shader=$work/shader" "text/repeat.txt=$work/repeat" \
  "description.txt=$work/txt"
# (no "default.cfg": a damaged one in the base archive is a fatal start-up error)
"$writer" "$out/configs.pk3" "autoexec.cfg=$work/cfg" "description.txt=$work/txt" \
  "stored:yxconfig.cfg=$work/cfg" "yxconfig_server.cfg=$work/cfg" "vm/seed.yvm=$work/bin"
"$writer" "$out/long_names.pk3" "$long=$work/txt" "stored:$longer=$work/cfg" \
  "UPPER/Case.TXT=$work/txt"
"$writer" "$work/sizes.pk3" "big.txt=$work/repeat" "stored:huge.cfg=$work/cfg" \
  "small.txt=$work/txt"

# The same archive three times with the sizes its entries claim raised: in the central
# directory only, in the local headers too (to the largest size taken), and to the largest 32-bit value.
python3 - "$work/sizes.pk3" "$out" <<'PY'
import struct, sys
src, out = sys.argv[1], sys.argv[2]
data = open(src, 'rb').read()

def patched(claim, local):
    b = bytearray(data)
    at = b.find(b'PK\x01\x02')
    while at >= 0:
        struct.pack_into('<I', b, at + 24, claim)  # uncompressed size
        if local:
            lh = struct.unpack_from('<I', b, at + 42)[0]
            struct.pack_into('<I', b, lh + 22, claim)
        at = b.find(b'PK\x01\x02', at + 4)
    return bytes(b)

open(out + '/huge_central.pk3', 'wb').write(patched(0x40000000, False))
open(out + '/huge_local.pk3', 'wb').write(patched(0x7ffffffe, True))
open(out + '/huge_max.pk3', 'wb').write(patched(0xffffffff, True))
PY
ls -l "$out"
