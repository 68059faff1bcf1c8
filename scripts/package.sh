#!/usr/bin/env bash
# Packs the release into build/release: tarvik-<version>-win64.zip (the Windows build),
# tarvik-<version>-linux-x86_64.tar.gz (the native tarvik-cli with its manual page and bash
# completion; the Wine launcher with its completion, the two Windows programs it starts
# and installs, and the icon as PNGs for the desktop's menu) and
# SHA256SUMS. Checks that the Windows programs import only DLLs that ship with Windows and
# that the Linux tarvik-cli needs no library beyond the C library.
#
# Signs both Windows programs with Authenticode (osslsigncode) when given a certificate
# and its key as PEM files: TARVIK_SIGN_CERT, TARVIK_SIGN_KEY, and TARVIK_SIGN_PASS_FILE
# for a key's passphrase. TARVIK_RELEASE_DIR packs into another folder than build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
windows=build/windows
native=build/native
version=$(sed -n 's/^project(TarvikTrackReset VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
placeholder=$(sed -n 's/^ *set(TARVIK_PLACEHOLDER_ADDRESS "\(.*\)")$/\1/p' CMakeLists.txt)
win_name=tarvik-$version-win64
linux_name=tarvik-$version-linux-x86_64
out=${TARVIK_RELEASE_DIR:-build/release}
stage=$(dirname "$out")/package
sign_cert=${TARVIK_SIGN_CERT:-}
sign_key=${TARVIK_SIGN_KEY:-}
sign_pass=${TARVIK_SIGN_PASS_FILE:-}
rm -rf "$stage" "$out"
mkdir -p "$stage/$win_name" "$stage/$linux_name" "$out"

fail() {
    echo "package.sh: $1" >&2
    exit 1
}

grep -qxF "$version" docs/CHANGELOG.txt || fail "docs/CHANGELOG.txt has no section $version"
if [ -n "$sign_cert$sign_key" ]; then
    [ -f "$sign_cert" ] && [ -f "$sign_key" ] ||
        fail "signing needs both TARVIK_SIGN_CERT and TARVIK_SIGN_KEY to name PEM files"
    command -v osslsigncode >/dev/null || fail "signing needs osslsigncode (scripts/ensure-tools.sh)"
fi
if grep -qaF "$placeholder" "$windows/tarvik.exe"; then
    echo "WARNING: tarvik.exe names the placeholder $placeholder as the Tarvik website" \
        "in its help text. Build the release with -DTARVIK_WEBSITE_ADDRESS=https://..." >&2
fi

# Players on Windows read these in Notepad, which before Windows 10 (1809) shows a
# bare LF file as one long line.
to_crlf() { sed -e "s/@VERSION@/$version/g" -e 's/\r*$/\r/' "$1" >"$2"; }
to_lf() { sed -e "s/@VERSION@/$version/g" -e 's/\r*$//' "$1" >"$2"; }

w=$stage/$win_name
# The static C++ runtime brings its debugging sections along: more than half of each file.
# -p keeps the link's time stamp of zero, so that a rebuild gives the same bytes.
for exe in tarvik.exe tarvik-cli.exe; do
    x86_64-w64-mingw32-strip -p -o "$w/$exe" "$windows/$exe"
done
# Signed before they are packed and summed, so that the checksums cover the signatures.
if [ -n "$sign_cert" ]; then
    pass=()
    [ -z "$sign_pass" ] || pass=(-readpass "$sign_pass")
    for exe in tarvik.exe tarvik-cli.exe; do
        osslsigncode sign -certs "$sign_cert" -key "$sign_key" "${pass[@]}" -h sha256 \
            -n "Tarvik Track-Reset" -in "$w/$exe" -out "$w/$exe.signed" >/dev/null ||
            fail "could not sign $exe"
        mv "$w/$exe.signed" "$w/$exe"
    done
    echo "Signed tarvik.exe and tarvik-cli.exe (Authenticode) with $sign_cert"
else
    echo "UNSIGNED RELEASE: tarvik.exe and tarvik-cli.exe carry no Authenticode signature;" \
        "give TARVIK_SIGN_CERT and TARVIK_SIGN_KEY to sign them." >&2
fi
to_crlf docs/PLAYER-README.txt "$w/README.txt"
to_crlf docs/CHANGELOG.txt "$w/CHANGELOG.txt"
to_crlf LICENSE "$w/LICENSE.txt"

# The DLLs every Windows since 7 has (ntdll.dll is the layer beneath kernel32 itself);
# anything else would need shipping alongside.
allowed="ntdll.dll kernel32.dll user32.dll gdi32.dll comctl32.dll comdlg32.dll ole32.dll shell32.dll advapi32.dll msvcrt.dll ws2_32.dll"
for exe in tarvik.exe tarvik-cli.exe; do
    imports=$(x86_64-w64-mingw32-objdump -p "$w/$exe" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
    echo "$exe imports: $(paste -sd ' ' <<<"$imports")"
    for dll in $imports; do
        case " $allowed " in
        *" $dll "*) ;;
        *) fail "$exe imports $dll, which does not ship with Windows" ;;
        esac
    done
done

l=$stage/$linux_name
readelf -h "$native/tarvik-cli" | grep -q 'Machine:.*X86-64' || fail "$native/tarvik-cli is not an x86-64 program"
strip -o "$l/tarvik-cli" "$native/tarvik-cli"
install -m 755 src/launcher/tarvik-wine.sh "$l/tarvik-wine.sh"
to_lf docs/tarvik-cli.1 "$l/tarvik-cli.1"
install -m 644 src/cli/tarvik-cli.bash "$l/tarvik-cli.bash"
install -m 644 src/launcher/tarvik-wine.bash "$l/tarvik-wine.bash"
# The window runs under Wine beside the game, so the Linux download carries it too.
install -m 644 "$w/tarvik.exe" "$w/tarvik-cli.exe" "$l/"
python3 assets/icon_pngs.py assets/tarvik.ico "$l/icons" 16 24 32 48 64 128 256
chmod 755 "$l/icons" && chmod 644 "$l/icons"/*.png
to_lf docs/PLAYER-README.txt "$l/README.txt"
to_lf docs/CHANGELOG.txt "$l/CHANGELOG.txt"
to_lf LICENSE "$l/LICENSE.txt"
# A static program runs on any x86-64 Linux; one linked to glibc alone runs where that
# glibc or a newer one is.
needed=$(readelf -d "$l/tarvik-cli" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in $needed; do
    case $lib in
    libc.so.6 | libm.so.6 | ld-linux-x86-64.so.2) ;;
    *) fail "tarvik-cli needs $lib, which other distributions may lack: link it statically" ;;
    esac
done
if [ -z "$needed" ]; then
    echo "tarvik-cli (Linux): statically linked"
else
    glibc=$(objdump -T "$l/tarvik-cli" | grep -o 'GLIBC_[0-9.]*' | sort -Vu | tail -1)
    echo "tarvik-cli (Linux) needs: $(paste -sd ' ' <<<"$needed"), $glibc or newer"
fi

# Entry times from the last commit, owner root, names in order: packing the same build
# twice gives the same archives.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}
find "$stage" -exec touch -h -d "@$epoch" {} +
python3 - "$stage" "$win_name" "$epoch" "$out/$win_name.zip" <<'EOF'
import os, sys, time, zipfile
stage, top, epoch, zip_path = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
stamp = time.gmtime(max(epoch, 315532800))[:6]  # a zip date is 1980 or later
with zipfile.ZipFile(zip_path, "w") as archive:
    for name in sorted(os.listdir(os.path.join(stage, top))):
        entry = zipfile.ZipInfo(f"{top}/{name}", stamp)
        entry.external_attr = 0o644 << 16
        entry.compress_type = zipfile.ZIP_DEFLATED
        with open(os.path.join(stage, top, name), "rb") as f:
            archive.writestr(entry, f.read(), compresslevel=9)
EOF
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner -cf - "$linux_name" |
    gzip -9n >"$out/$linux_name.tar.gz"
(cd "$out" && sha256sum "$win_name.zip" "$linux_name.tar.gz" >SHA256SUMS)

for f in "$out/$win_name.zip" "$out/$linux_name.tar.gz"; do
    echo "Package: $f ($(stat -c %s "$f") bytes)"
done
echo "tarvik.exe $(stat -c %s "$w/tarvik.exe") bytes; tarvik-cli.exe $(stat -c %s "$w/tarvik-cli.exe") bytes;" \
    "tarvik-cli (Linux) $(stat -c %s "$l/tarvik-cli") bytes"
cat "$out/SHA256SUMS"
