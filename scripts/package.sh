#!/usr/bin/env bash
# Packs the Windows build into build/release/tarvik-<version>-win64.zip and checks that
# tarvik.exe imports only DLLs that ship with Windows.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/windows
version=$(sed -n 's/^project(TarvikTrackReset VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=tarvik-$version-win64
stage=build/release/$name
rm -rf "$stage" "build/release/$name.zip"
mkdir -p "$stage"
cp "$build/tarvik.exe" "$build/tarvik-cli.exe" "$stage/"
cp docs/PLAYER-README.txt "$stage/README.txt"
cp LICENSE "$stage/LICENSE.txt"

# The DLLs every Windows since 7 has; anything else would need shipping alongside.
allowed="kernel32.dll user32.dll gdi32.dll comctl32.dll comdlg32.dll ole32.dll shell32.dll advapi32.dll msvcrt.dll ws2_32.dll"
for exe in tarvik.exe tarvik-cli.exe; do
    imports=$(x86_64-w64-mingw32-objdump -p "$stage/$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
    echo "$exe imports: $(echo $imports)"
    for dll in $imports; do
        case " $allowed " in
        *" $dll "*) ;;
        *) echo "$exe imports $dll, which does not ship with Windows" >&2; exit 1 ;;
        esac
    done
done
(cd build/release && cmake -E tar cf "$name.zip" --format=zip "$name")
echo "Package: build/release/$name.zip ($(stat -c %s "build/release/$name.zip") bytes; tarvik.exe $(stat -c %s "$stage/tarvik.exe") bytes)"
