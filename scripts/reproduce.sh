#!/usr/bin/env bash
# Rebuilds tarvik.exe and tarvik-cli.exe from this checkout in a fresh folder elsewhere and
# compares them, byte for byte, with the programs in a release archive, less their
# Authenticode signatures.
#   scripts/reproduce.sh [RELEASE.zip] [-DSETTING=VALUE...]
# RELEASE.zip defaults to the archive in build/release. The website address and credit
# line are those of build/windows when it is there (the build a release is packed from);
# give the release's own with -DTARVIK_WEBSITE_ADDRESS=... otherwise. The same compilers
# are needed: those that scripts/ensure-tools.sh installs on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(TarvikTrackReset VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
release=build/release/tarvik-$version-win64.zip
if [ $# -gt 0 ] && [ "${1#-D}" = "$1" ]; then
    release=$1
    shift
fi
[ -f "$release" ] || { echo "reproduce.sh: no release archive $release" >&2; exit 2; }
release=$(realpath "$release")

settings=()
cache=build/windows/CMakeCache.txt
if [ -f "$cache" ]; then
    for name in TARVIK_WEBSITE_ADDRESS TARVIK_CREDIT_LINE; do
        value=$(sed -n "s/^$name:STRING=//p" "$cache")
        settings+=("-D$name=$value")
    done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-reproduce.XXXXXX")
trap 'rm -rf "$work"' EXIT
source=$work/source
mkdir "$source"
git ls-files -z | xargs -0 cp --parents -t "$source"
echo "== Building the Windows programs again in $source"
cmake -S "$source" -B "$source/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DTARVIK_BUILD_TESTS=OFF "${settings[@]}" "$@" >/dev/null
cmake --build "$source/build" -j2 --target tarvik tarvik-cli >/dev/null
mkdir "$work/rebuilt"
for exe in tarvik.exe tarvik-cli.exe; do
    # As scripts/package.sh strips them; -p keeps the link's time stamp of zero.
    x86_64-w64-mingw32-strip -p -o "$work/rebuilt/$exe" "$source/build/$exe"
done
echo "Built with: $(dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix \
    binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev 2>/dev/null | paste -sd ',' | sed 's/,/, /g')"

python3 - "$release" "$work" <<'EOF'
import hashlib, os, struct, subprocess, sys, zipfile
release, work = sys.argv[1], sys.argv[2]

def signed(data):
    """Whether the PE file has a certificate table (an Authenticode signature)."""
    header = struct.unpack_from("<I", data, 0x3C)[0]
    magic = struct.unpack_from("<H", data, header + 24)[0]
    directories = header + 24 + (96 if magic == 0x10B else 112)
    return struct.unpack_from("<II", data, directories + 4 * 8)[1] != 0

same = True
with zipfile.ZipFile(release) as archive:
    for exe in ("tarvik.exe", "tarvik-cli.exe"):
        [name] = [n for n in archive.namelist() if n.endswith("/" + exe)]
        shipped = archive.read(name)
        note = ""
        if signed(shipped):
            with open(os.path.join(work, "signed-" + exe), "wb") as f:
                f.write(shipped)
            subprocess.run(["osslsigncode", "remove-signature", "-in", f.name,
                            "-out", os.path.join(work, "unsigned-" + exe)],
                           check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(work, "unsigned-" + exe), "rb") as f:
                shipped = f.read()
            note = " (its signature set aside)"
        with open(os.path.join(work, "rebuilt", exe), "rb") as f:
            rebuilt = f.read()
        digest = hashlib.sha256(rebuilt).hexdigest()
        if shipped == rebuilt:
            print(f"{exe}: the same bytes as the release{note}, SHA-256 {digest}")
        else:
            same = False
            print(f"{exe}: DIFFERS from the release{note}: rebuilt SHA-256 {digest}, "
                  f"release {hashlib.sha256(shipped).hexdigest()}")
sys.exit(0 if same else 1)
EOF
