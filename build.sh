#!/usr/bin/env bash
# One script for the whole set-up on a Debian 12 machine:
#   ./build.sh test      install what is missing, build, run every test
#   ./build.sh run       install what is missing, build, start the dedicated server
#   ./build.sh play      the same set-up, then host the sample level in the Vulkan client
#   ./build.sh build     install what is missing and build (build/)
#   ./build.sh sanitize  build and test with AddressSanitizer + UBSan (build-san/)
#   ./build.sh fuzz [S]  build the fuzz targets with clang and run each for S seconds (default 20)
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)

packages=(build-essential cmake ninja-build pkg-config python3
          zlib1g-dev libminizip-dev libjpeg62-turbo-dev libcurl4-openssl-dev
          googletest libgtest-dev libgmock-dev libbenchmark-dev clang dante-server
          libsdl2-dev libx11-dev xvfb xauth libgl1-mesa-dri mesa-vulkan-drivers libvulkan-dev
          vulkan-validationlayers glslang-tools spirv-tools
          ffmpeg libjpeg-turbo-progs libpng-dev xdotool libfreetype-dev fonts-dejavu-core)

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "build.sh: installing ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

jobs=$(nproc)

configure_and_build() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S "$top" -B "$top/$dir" -G Ninja "$@" >/dev/null
  cmake --build "$top/$dir" -j "$jobs"
}

run_tests() {  # dir
  ctest --test-dir "$top/$1" --output-on-failure -j "$jobs"
}

cmd=${1:-test}
case "$cmd" in
  build)
    install_packages
    configure_and_build build
    ;;
  test)
    install_packages
    configure_and_build build
    run_tests build
    ;;
  sanitize)
    install_packages
    configure_and_build build-san -DDV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build-san
    ;;
  fuzz)
    install_packages
    secs=${2:-20}
    if ! command -v clang++ >/dev/null; then
      echo "build.sh: clang++ not found, fuzz runs skipped"
      exit 0
    fi
    configure_and_build build-fuzz -DDV_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    shopt -s nullglob
    # Each target runs on one core; they run side by side, as many at once as there
    # are cores, and the first failure's log is shown.
    run_one() {  # target
      local f=$1 name corpus seeds=()
      name=$(basename "$f")
      corpus="$top/build-fuzz/corpus/$name"
      mkdir -p "$corpus"
      [ -d "$top/fuzz/seeds/${name#fuzz_}" ] && seeds=("$top/fuzz/seeds/${name#fuzz_}")
      if ASAN_OPTIONS=detect_leaks=0 "$f" -max_total_time="$secs" -rss_limit_mb=4096 \
          -print_final_stats=0 "$corpus" "${seeds[@]}" 2>"$top/build-fuzz/$name.log"; then
        echo "== $name ($secs s) ok"
      else
        echo "== $name FAILED"; tail -50 "$top/build-fuzz/$name.log"; return 1
      fi
    }
    export -f run_one
    export top secs
    targets=("$top"/build-fuzz/fuzz/fuzz_*)
    printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {}
    ;;
  run)
    install_packages
    configure_and_build build
    home="${DV_HOME:-$top/build/home}"
    mkdir -p "$home"
    exec "$top/build/dravik-ded" +set fs_homepath "$home" +set net_ip 127.0.0.1 \
      +set net_enabled 1 +set sv_pure 0 +map sample "${@:2}"
    ;;
  play)
    install_packages
    configure_and_build build
    home="${DV_HOME:-$top/build/home}"
    mkdir -p "$home"
    exec "$top/build/dravik-vk" +set fs_homepath "$home" +set net_ip 127.0.0.1 \
      +set vm_cgame 0 +set vm_ui 0 +set cg_entityShader sample/mover \
      +set net_enabled 1 +set sv_pure 0 +map sample "${@:2}"
    ;;
  *)
    echo "usage: $0 test|run|play|build|sanitize|fuzz [seconds]" >&2
    exit 2
    ;;
esac
