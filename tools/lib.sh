# Shared by the tools: packages, the build, the Wine prefix and the X display.
# Sourced, not run.

# The leading comment of the tool that sourced this file is its help.
print_help() {
    sed -n '2,/^[^#]/{/^#/{s/^# \{0,1\}//;p}}' "$0"
}

# answer_help ARGUMENTS...: prints the help and ends the tool with 0 if an
# argument before any "--" asks for it.
answer_help() {
    local argument
    for argument in "$@"; do
        case $argument in
            -h|--help) print_help; exit 0 ;;
            --) return 0 ;;
        esac
    done
}

fail_usage() {  # fail_usage MESSAGE: a wrong command line ends the tool with 2
    echo "tools/$(basename "$0"): $1" >&2
    echo "Try tools/$(basename "$0") --help" >&2
    exit 2
}

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD="$ROOT/build"
export WINEPREFIX="$BUILD/wineprefix"
export WINEDEBUG="${WINEDEBUG:--all}"

need_packages() {
    local missing=()
    command -v i686-w64-mingw32-g++ >/dev/null || missing+=(g++-mingw-w64-i686)
    command -v i686-w64-mingw32-windres >/dev/null || missing+=(binutils-mingw-w64-i686)
    command -v cmake >/dev/null || missing+=(cmake)
    command -v make >/dev/null || missing+=(make)
    [ -f /usr/include/stb/stb_image_write.h ] || missing+=(libstb-dev)  # the screenshots' PNG writer
    if [[ " $* " == *" clang "* ]]; then
        command -v clang-14 >/dev/null || missing+=(clang-14)
        command -v ld.lld-14 >/dev/null || missing+=(lld-14)
    fi
    if [[ " $* " == *" release "* ]]; then
        command -v makensis >/dev/null || missing+=(nsis)
        command -v python3 >/dev/null || missing+=(python3)
        command -v git >/dev/null || missing+=(git)
        dpkg -s python3-yaml >/dev/null 2>&1 || missing+=(python3-yaml)  # the manifests' check
    fi
    if [[ " $* " == *" sign "* ]]; then
        command -v osslsigncode >/dev/null || missing+=(osslsigncode)
        command -v openssl >/dev/null || missing+=(openssl)
        # A key on a PKCS#11 token: SoftHSM's software token for the tests,
        # and OpenSSL's pkcs11 engine, through which osslsigncode reaches one.
        command -v softhsm2-util >/dev/null || missing+=(softhsm2)
        openssl engine -t pkcs11 >/dev/null 2>&1 || missing+=(libengine-pkcs11-openssl)
    fi
    if [[ " $* " == *" workflows "* ]]; then
        # The CI workflows' schema check, @action-validator/cli from npm.
        command -v npm >/dev/null || missing+=(npm)
    fi
    if [[ " $* " == *" bench "* ]]; then
        # The time to a visible window: zenity to compare with, and an X
        # client that watches for the map.
        command -v zenity >/dev/null || missing+=(zenity)
        command -v cc >/dev/null || missing+=(gcc)
        [ -f /usr/include/X11/Xlib.h ] || missing+=(libx11-dev)
    fi
    if [[ " $* " == *" wine "* ]]; then
        command -v wine >/dev/null || missing+=(wine)
        dpkg -s wine32:i386 >/dev/null 2>&1 || missing+=(wine32:i386)
        # A 64-bit prefix, where the installer meets WOW64's redirections.
        dpkg -s wine64 >/dev/null 2>&1 || missing+=(wine64)
        # Wine's own fonts: without Marlett, caption buttons show letters.
        dpkg -s fonts-wine >/dev/null 2>&1 || missing+=(fonts-wine)
        command -v Xvfb >/dev/null || missing+=(xvfb)
        # A real tool whose progress output the tests drive the display with.
        command -v pv >/dev/null || missing+=(pv)
    fi
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing ${missing[*]}" >&2
    local sudo=
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# The builds, each in a folder of its own:
#   gcc    build/        MinGW-w64 GCC, the one the tools run
#   clang  build-clang/  clang and lld on the same headers and libraries
#   ubsan  build-ubsan/  GCC with the undefined-behaviour checks, trapping
build_dir() {
    case $1 in
        gcc) echo "$BUILD" ;;
        *) echo "$ROOT/build-$1" ;;
    esac
}

build_variant() {
    local variant=$1 dir
    shift
    dir=$(build_dir "$variant")
    # The configure presets of CMakePresets.json, one a build.
    [ -f "$dir/CMakeCache.txt" ] || (cd "$ROOT" && cmake --preset "$variant" >/dev/null)
    cmake --build "$dir" -j"$(nproc)" ${1:+--target "$@"}
}

build() {
    build_variant gcc "$@"
}

# An X display: the user's if it answers, else a private Xvfb.
XVFB_PID=
use_display() {
    if [ "${1:-}" != private ] && [ -n "${DISPLAY:-}" ] && xdpyinfo_ok; then
        return 0
    fi
    local n
    for n in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
        XVFB_PID=$!
        export DISPLAY=":$n"
        local i
        for i in $(seq 100); do
            [ -e "/tmp/.X11-unix/X$n" ] && return 0
            kill -0 "$XVFB_PID" 2>/dev/null || break
            sleep 0.05
        done
    done
    echo "cannot start Xvfb" >&2
    return 1
}

xdpyinfo_ok() {
    if command -v xdpyinfo >/dev/null; then
        xdpyinfo >/dev/null 2>&1
        return
    fi
    # Without xdpyinfo, trust the socket of a local display.
    local n=${DISPLAY#*:}
    n=${n%%.*}
    [ -e "/tmp/.X11-unix/X$n" ]
}

# The prefix lives in build/, made once: windows unmanaged (no 2 s
# waits for a window manager), no Mono or Gecko prompts.
prepare_prefix() {
    if [ ! -f "$WINEPREFIX/.zivoriz-ready" ]; then
        echo "Preparing the Wine prefix in $WINEPREFIX" >&2
        rm -rf "$WINEPREFIX"
        WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
        # This Wine does not look in its own font folder: give the prefix
        # Marlett and the rest, or caption buttons show letters.
        cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
        wineserver -w
        touch "$WINEPREFIX/.zivoriz-ready"
    fi
    # Keep one wineserver, and Wine's services, for the whole run instead
    # of starting them again for every program.
    wineserver -p 2>/dev/null || true  # 2: one runs already (tools/run, say), which serves as well
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true  # a warm-up; its result does not matter
}

cleanup() {
    wineserver -k 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    return 0
}
