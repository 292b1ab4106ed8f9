#!/usr/bin/env bash
# One script for the whole set-up on a Debian 12 machine:
#   ./build.sh test      install what is missing, build, run every test
#   ./build.sh run       install what is missing, build, start the dedicated server
#   ./build.sh play      the same set-up, then host the sample level in the Vulkan client
#   ./build.sh build     install what is missing and build (build/)
#   ./build.sh sanitize  build and test with AddressSanitizer + UBSan (build-san/)
#   ./build.sh fuzz [S]  build the fuzz targets with clang and run each for S seconds (default 20)
#   ./build.sh windows   cross-build the three programs for 64-bit Windows (build-win/) and
#                        run the Windows tests under Wine
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)

packages=(build-essential cmake ninja-build pkg-config python3
          zlib1g-dev libminizip-dev libjpeg62-turbo-dev libcurl4-openssl-dev
          googletest libgtest-dev libgmock-dev libbenchmark-dev clang dante-server
          libsdl2-dev libx11-dev xvfb xauth libgl1-mesa-dri mesa-vulkan-drivers libvulkan-dev
          vulkan-validationlayers glslang-tools spirv-tools
          ffmpeg libjpeg-turbo-progs libpng-dev xdotool libfreetype-dev fonts-dejavu-core)

# The Windows build: Debian's MinGW-w64 cross compilers, zlib for MinGW, Wine to run
# the tests, and dpkg-dev for unpacking the libraries' source packages. Wine hands the
# programs' OpenGL and Vulkan to this machine's Mesa drivers, loader and validation layer.
windows_packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
                  binutils-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 dpkg-dev
                  xz-utils cmake ninja-build googletest xvfb xauth
                  libgl1-mesa-dri mesa-vulkan-drivers libvulkan1 vulkan-validationlayers)

install_packages() {
  local missing=()
  local wanted=("${packages[@]}")
  [ "${1:-}" = windows ] && wanted=("${windows_packages[@]}")
  for p in "${wanted[@]}"; do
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

jobs=${DV_JOBS:-$(nproc)}

# The libraries the Windows programs link, built once from Debian's own source
# packages into build-win/deps/prefix and kept there. apt reads a private source list
# and keeps its own lists, so the system's apt configuration is left alone.
windows_deps() {
  local deps=$top/build-win/deps
  local prefix=$deps/prefix apt=$deps/apt src=$deps/src
  local tc=$top/cmake/mingw-w64-x86_64.cmake
  mkdir -p "$prefix" "$apt/lists/partial" "$apt/parts" "$apt/cache" "$src"
  local want=()
  for lib in minizip libjpeg-turbo curl googletest; do
    [ -f "$prefix/.built-$lib" ] || want+=("$lib")
  done
  [ ${#want[@]} -eq 0 ] && return 0
  echo "build.sh: building the Windows libraries: ${want[*]}"
  cat >"$apt/sources.list" <<'LIST'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
LIST
  local aptopts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
                 -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
                 -o APT::Sandbox::User=root -qq)
  local need_src=()
  for lib in "${want[@]}"; do
    case $lib in
      minizip|libjpeg-turbo|curl) ls -d "$src/$lib"-*/ >/dev/null 2>&1 || need_src+=("$lib") ;;
    esac
  done
  if [ ${#need_src[@]} -gt 0 ]; then
    apt-get "${aptopts[@]}" update
    (cd "$src" && apt-get "${aptopts[@]}" source "${need_src[@]}" >/dev/null)
  fi
  local cc=x86_64-w64-mingw32-gcc-posix
  local cmake_common=(-G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$tc" -DDV_WIN_DEPS="$prefix"
                      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
                      -DBUILD_SHARED_LIBS=OFF)
  for lib in "${want[@]}"; do
    case $lib in
      minizip)
        # The library's own sources, compiled as they are into a static archive.
        local d; d=$(ls -d "$src"/minizip-*/ | head -1)
        local obj=$deps/minizip-obj
        mkdir -p "$obj" "$prefix/include/minizip" "$prefix/lib"
        for f in ioapi unzip zip iowin32; do
          $cc -O2 -c "$d/$f.c" -o "$obj/$f.o" -I"$d" -w
        done
        x86_64-w64-mingw32-ar rcs "$prefix/lib/libminizip.a" "$obj"/*.o
        cp "$d"/{ioapi.h,unzip.h,zip.h,iowin32.h,crypt.h} "$prefix/include/minizip/"
        ;;
      libjpeg-turbo)
        local d; d=$(ls -d "$src"/libjpeg-turbo-*/ | head -1)
        cmake -S "$d" -B "$deps/jpeg-build" "${cmake_common[@]}" -DENABLE_SHARED=OFF \
            -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF >/dev/null
        cmake --build "$deps/jpeg-build" -j "$jobs" --target install >/dev/null
        ;;
      curl)
        # HTTP and HTTPS only, with Windows' own TLS (schannel).
        local d; d=$(ls -d "$src"/curl-*/ | head -1)
        cmake -S "$d" -B "$deps/curl-build" "${cmake_common[@]}" -DCURL_USE_SCHANNEL=ON \
            -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF \
            -DCURL_ZLIB=ON -DHTTP_ONLY=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
            -DENABLE_MANUAL=OFF -DCURL_DISABLE_LDAP=ON -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF \
            -DCURL_ZSTD=OFF >/dev/null
        cmake --build "$deps/curl-build" -j "$jobs" --target install >/dev/null
        ;;
      googletest)
        # Debian's googletest sources, built with the cross compiler.
        cmake -S /usr/src/googletest -B "$deps/gtest-build" "${cmake_common[@]}" \
            -Dgtest_disable_pthreads=OFF >/dev/null
        cmake --build "$deps/gtest-build" -j "$jobs" --target install >/dev/null
        ;;
    esac
    touch "$prefix/.built-$lib"
  done
}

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
      # seeds the build made from the sample content
      [ -d "$top/build-fuzz/fuzz/seeds/${name#fuzz_}" ] && seeds+=("$top/build-fuzz/fuzz/seeds/${name#fuzz_}")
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
  windows)
    install_packages windows
    windows_deps
    wdir=$top/build-win
    cmake -S "$top" -B "$wdir/cross" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
        -DDV_WIN_DEPS="$wdir/deps/prefix" >/dev/null
    cmake --build "$wdir/cross" -j "$jobs"
    # The tests run under Wine in a private prefix, made unattended once, on one X server
    # for the whole run. The Wine server and Wine's own background programs start once,
    # before the tests and with their output elsewhere (the test runner waits for every
    # process that holds a test's output), so each test starts at once.
    export WINEPREFIX=$wdir/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    local_display=":$(( 90 + RANDOM % 400 ))"
    Xvfb "$local_display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xpid=$!
    export DISPLAY=$local_display
    sleep 1
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -u </dev/null >/dev/null 2>&1 || true
    fi
    wineserver -p </dev/null >/dev/null 2>&1 || true  # one may run already
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
    status=0
    ctest --test-dir "$wdir/cross" --output-on-failure -j "$jobs" || status=$?
    # The host side: the Windows dedicated program under Wine, seen from this machine's
    # test client (built in the Linux build folder).
    install_packages
    cmake -S "$top" -B "$top/build" -G Ninja >/dev/null
    cmake --build "$top/build" -j "$jobs" --target test_winhost
    DV_WINDOWS_BUILD="$wdir/cross" "$top/build/tests/test_winhost" --gtest_brief=1 || status=$?
    wineserver -k || true
    kill "$xpid" 2>/dev/null || true
    exit $status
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
    echo "usage: $0 test|run|play|build|sanitize|fuzz [seconds]|windows" >&2
    exit 2
    ;;
esac
