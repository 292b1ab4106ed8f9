#!/bin/sh
# compile.sh SOURCE SPV HEADER NAME [DEFINE...]: SPIR-V for Vulkan 1.0, validated, and
# the same words as a uint32 array named NAME; the compiler's chatter shows on failure.
set -e
src=$1 spv=$2 hdr=$3 name=$4
shift 4
log=$spv.log
glslangValidator -V --target-env vulkan1.0 "$@" -o "$spv" "$src" >"$log" 2>&1 || { cat "$log"; exit 1; }
spirv-val --target-env vulkan1.0 "$spv"
glslangValidator -V --target-env vulkan1.0 "$@" --vn "$name" -o "$hdr" "$src" >"$log" 2>&1 || { cat "$log"; exit 1; }
