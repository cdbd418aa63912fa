#!/bin/bash
# Installs the build into a temporary prefix and checks what offers Pixmora
# in the file managers: the launcher entry's "Open with" types, Dolphin's
# service menu, Nemo's action and Thunar's Send To entry. Each must start an
# installed program on the whole selection, and none may make Pixmora the
# default viewer.
#   check-file-managers.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1
id=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
errors=0
fail() {
    echo "FAIL: $*" >&2
    errors=$((errors + 1))
}

cmake --install "$build" --prefix "$prefix" >/dev/null

# Every type the program reads, pictures and folders alike.
types=(image/jpeg image/tiff image/png image/webp image/heic image/heif image/avif image/jxl image/bmp image/gif image/x-xpixmap inode/directory)

entry=$prefix/share/applications/$id.desktop
servicemenu=$prefix/share/kio/servicemenus/$id.resize.desktop
nemo=$prefix/share/nemo/actions/pixmora.nemo_action
thunar=$prefix/share/Thunar/sendto/pixmora.desktop

# value FILE GROUP KEY: the key's value in that group, empty when absent.
value() {
    awk -v group="[$2]" -v key="$3" '
        /^\[/ { in_group = ($0 == group); next }
        in_group && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }' "$1"
}

# check_exec FILE GROUP: Exec names an installed program and passes %F.
check_exec() {
    local exec program
    exec=$(value "$1" "$2" Exec)
    program=${exec%% *}
    [ -n "$program" ] || { fail "${1#"$prefix"/} [$2] has no Exec"; return; }
    [ -x "$prefix/bin/$program" ] || fail "${1#"$prefix"/} [$2] runs '$program', which is not installed in bin/"
    [[ " $exec " == *" %F "* ]] || fail "${1#"$prefix"/} [$2] Exec=$exec does not pass the selection (%F)"
}

# check_types FILE GROUP KEY: the list holds every type the program reads.
check_types() {
    local list t
    list=";$(value "$1" "$2" "$3")"
    for t in "${types[@]}"; do
        [[ $list == *";$t;"* ]] || fail "${1#"$prefix"/} [$2] $3 lacks $t"
    done
}

for f in "$entry" "$servicemenu" "$nemo" "$thunar"; do
    [ -f "$f" ] || { fail "not installed: ${f#"$prefix"/}"; }
done
if [ "$errors" -gt 0 ]; then exit 1; fi

check_exec "$entry" "Desktop Entry"
check_types "$entry" "Desktop Entry" MimeType

[ "$(value "$servicemenu" "Desktop Entry" Type)" = Service ] || fail "the service menu is not Type=Service"
[ "$(value "$servicemenu" "Desktop Entry" X-KDE-ServiceTypes)" = KonqPopupMenu/Plugin ] ||
    fail "the service menu is no KonqPopupMenu/Plugin"
[ -x "$servicemenu" ] || fail "the service menu is not executable: KDE ignores it"
check_types "$servicemenu" "Desktop Entry" MimeType
for action in $(value "$servicemenu" "Desktop Entry" Actions | tr ';' ' '); do
    [ -n "$(value "$servicemenu" "Desktop Action $action" Name)" ] || fail "the service menu's $action has no Name"
    check_exec "$servicemenu" "Desktop Action $action"
done
[ "$(value "$servicemenu" "Desktop Action resize" Name)" = "Resize with Pixmora…" ] ||
    fail "the service menu has no action resize named 'Resize with Pixmora…'"

check_exec "$nemo" "Nemo Action"
[ "$(value "$nemo" "Nemo Action" Selection)" = notnone ] || fail "the Nemo action is not for any selection"
check_types "$nemo" "Nemo Action" Mimetypes
[ -n "$(value "$nemo" "Nemo Action" Name)" ] || fail "the Nemo action has no Name"

[ "$(value "$thunar" "Desktop Entry" Type)" = Application ] || fail "the Send To entry is not Type=Application"
check_exec "$thunar" "Desktop Entry"
check_types "$thunar" "Desktop Entry" MimeType

# The menu items are translated like the launcher entry.
for lang in $(grep -v '^#' "$(dirname "$0")/../../po/LINGUAS"); do
    grep -q "^Name\[$lang\]=" "$servicemenu" || fail "the service menu has no Name[$lang]"
    grep -q "^Name\[$lang\]=" "$nemo" || fail "the Nemo action has no Name[$lang]"
done

# Offered, never imposed: no default application list.
defaults=$(find "$prefix" -name mimeapps.list -o -name defaults.list -o -name '*-mimeapps.list')
[ -z "$defaults" ] || fail "installs a default application list: ${defaults//$prefix\//}"

if command -v desktop-file-validate >/dev/null; then
    for f in "$entry" "$thunar"; do
        desktop-file-validate "$f" || fail "${f#"$prefix"/} does not validate"
    done
    # A KDE service is no freedesktop type: only its keys reserved to
    # applications are told apart from real faults.
    if ! out=$(desktop-file-validate "$servicemenu" 2>&1); then
        real=$(grep -v 'but the type is "Service" while this key is only valid for type "Application"' <<<"$out" || true)
        [ -z "$real" ] || fail "the service menu does not validate: $real"
    fi
else
    echo "note: desktop-file-validate not installed, the entries are not validated"
fi

[ "$errors" -eq 0 ] || exit 1
echo "file manager entries fine: ${entry#"$prefix"/}, ${servicemenu#"$prefix"/}, ${nemo#"$prefix"/}, ${thunar#"$prefix"/}"
