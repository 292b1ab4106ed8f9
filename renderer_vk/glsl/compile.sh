#!/bin/sh
# compile.sh SOURCE SPV HEADER NAME [DEFINE...]: SPIR-V for Vulkan 1.0, validated, and
# the same words as a uint32 array named NAME; the compiler's chatter shows on failure.
set -e
src=$1 spv=$2 hdr=$3 name=$4
shift 4
log=$spv.log
glslangValidator -V --target-env vulkan1.0 "$@" -o "$spv" "$src" >"$log" 2>&1 || { cat "$log"; exit 1; }
spirv-val --target-env vulkan1.0 "$spv"
# The array is made from the checked words, not by compiling the source a second time.
{
  echo "#pragma once"
  echo "const uint32_t $name[] = {"
  od -An -v -tx4 "$spv" | sed 's/\([0-9a-f]\{8\}\)/0x\1,/g'
  echo "};"
} >"$hdr"
