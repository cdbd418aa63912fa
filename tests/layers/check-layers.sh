#!/usr/bin/env bash
# Fails when production code reaches where it may not (a source that includes
# a header of a folder it may not use, or a folder's library that links one),
# names a library or a folder the layers do not know, links Exiv2 outside the
# metadata library, or spells the version itself. The generated identity
# header and the toolkit's wrapper are below every layer.
set -uo pipefail
root=${1:?usage: check-layers.sh PROJECT_DIR}
cd "$root" || exit 2

# Each folder and every folder it may use, directly or through another.
# Folders that do not name each other are siblings: ui and cli, startup and
# ui or batch, metadata and resample.
#
#   app -> ui -> batch -> job -> metadata, resample -> codecs -> platform -> graphics
#   cli -> batch;  app and cli -> startup -> metadata, codecs
may_use() {
    case $1 in
    graphics) echo "" ;;
    platform) echo "graphics" ;;
    codecs) echo "platform graphics" ;;
    resample) echo "codecs platform graphics" ;;
    metadata) echo "codecs platform graphics" ;;
    job) echo "metadata resample codecs platform graphics" ;;
    batch) echo "job metadata resample codecs platform graphics" ;;
    startup) echo "metadata codecs platform graphics" ;;
    ui) echo "batch job metadata resample codecs platform graphics" ;;
    cli) echo "startup batch job metadata resample codecs platform graphics" ;;
    app) echo "ui startup batch job metadata resample codecs platform graphics" ;;
    *) return 1 ;;
    esac
}

# The folder of each library; "base" for the ones below every layer.
folder_of() {
    case $1 in
    pixmora_identity | pixmora_wx) echo base ;;
    pixmora_platform) echo platform ;;
    pixmora_codecs) echo codecs ;;
    pixmora_resample | pixmora_resample_core) echo resample ;;
    pixmora_metadata) echo metadata ;;
    pixmora_job) echo job ;;
    pixmora_batch) echo batch ;;
    pixmora_startup) echo startup ;;
    pixmora_ui) echo ui ;;
    pixmora_cli) echo cli ;;
    pixmora_shell) echo app ;;
    *) return 1 ;;
    esac
}

layers="app cli ui startup batch job metadata resample codecs platform graphics"
failures=0
fail() {
    echo "$1"
    failures=$((failures + 1))
}

allowed() { # FOLDER TARGET
    [ "$2" = "$1" ] || [ "$2" = base ] || [[ " $(may_use "$1") " == *" $2 "* ]]
}

for layer in $layers; do
    while IFS= read -r line; do
        file=${line%%:*}
        header=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"${line#*:}")
        target=${header%%/*}
        [ "$target" = "$header" ] && continue # no folder: a header beside it or generated
        if ! may_use "$target" >/dev/null; then
            fail "$file includes $header: $target is no layer"
        elif ! allowed "$layer" "$target"; then
            fail "$file includes $header: $layer may not include $target"
        fi
    done < <(grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$layer" \
                 --include='*.h' --include='*.cpp' --include='*.hpp' 2>/dev/null)

    [ -f "$layer/CMakeLists.txt" ] || continue
    for library in $(grep -oE 'pixmora_[a-z_]+' "$layer/CMakeLists.txt" | sort -u); do
        if ! theirs=$(folder_of "$library"); then
            fail "$layer/CMakeLists.txt names $library, which the layer test does not know"
        elif ! allowed "$layer" "$theirs"; then
            fail "$layer/CMakeLists.txt names $library: $layer may not link $theirs"
        fi
    done
done

# A new folder of production code must take its place in the layers.
for dir in */; do
    dir=${dir%/}
    case $dir in tests | bench | fuzz | cmake) continue ;; esac
    [ -f "$dir/CMakeCache.txt" ] && continue # a build folder
    compgen -G "$dir/*.cpp" >/dev/null || compgen -G "$dir/*.h" >/dev/null || continue
    may_use "$dir" >/dev/null || fail "$dir/ holds code but is no layer of this test"
done

# Inside codecs/, each format's folder is its own: it uses what the formats
# share (common/) and the container and table beside them, never another
# format's folder; common/ uses no format's folder. A format folder that is
# not listed here must be added, so that the rule follows it.
codec_formats="jpeg tiff png webp heif jxl"
for dir in codecs/*/; do
    dir=${dir%/}
    name=${dir#codecs/}
    [[ " $codec_formats common " == *" $name "* ]] || fail "$dir/ is no format folder of this test"
done
for name in $codec_formats common; do
    [ -d "codecs/$name" ] || continue
    while IFS= read -r line; do
        file=${line%%:*}
        header=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"${line#*:}")
        [[ $header == codecs/*/* ]] || continue
        theirs=${header#codecs/}
        theirs=${theirs%%/*}
        [ "$theirs" = "$name" ] || [ "$theirs" = common ] ||
            fail "$file includes $header: codecs/$name may not include another format's folder"
        [ "$name" != common ] || [ "$theirs" = common ] ||
            fail "$file includes $header: codecs/common may not include a format's folder"
    done < <(grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "codecs/$name" \
                 --include='*.h' --include='*.cpp' 2>/dev/null)
done

# The metadata library alone sees Exiv2.
while IFS= read -r file; do
    [ "$file" = metadata/CMakeLists.txt ] || fail "$file links Exiv2: only metadata/ may"
done < <(grep -lw exiv2lib CMakeLists.txt */CMakeLists.txt 2>/dev/null | grep -vE '^(tests|bench|fuzz)/')
while IFS= read -r line; do
    fail "$line: only metadata/ includes Exiv2's headers"
done < <(grep -rnE '#[[:space:]]*include[[:space:]]*<exiv2/' $layers --include='*.h' --include='*.cpp' |
             grep -v '^metadata/')

# The identity is generated from the CMake project: a second copy of the
# version in the code would drift.
version=$(sed -nE 's/^project\(Pixmora VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
if [ -z "$version" ]; then
    fail "CMakeLists.txt names no project version"
else
    while IFS= read -r line; do
        fail "$line: the version belongs in CMakeLists.txt only"
    done < <(grep -rnF "\"$version\"" $layers --include='*.h' --include='*.cpp')
    # Tests, benchmarks and scripts take it from the build as well, so that a
    # release does not turn them red; comments may name it.
    while IFS= read -r line; do
        fail "$line: take the version from the build"
    done < <(grep -rnIwF "$version" tests bench fuzz scripts --exclude-dir=fixtures |
                 grep -vE '^[^:]+:[0-9]+:[[:space:]]*(#|//)')
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures upward or sideways dependencies, unknown names or copies of the identity"
    exit 1
fi
echo "every include and link points down the layers"
