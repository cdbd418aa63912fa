#!/usr/bin/env bash
# The README's recipes for more than one machine, run for real: GNU parallel
# sends jobs over ssh to an sshd of this script's own on 127.0.0.1, once on a
# tree both ends share and once with no shared file system (each file sent,
# its output brought back). Every output must equal a local run's byte for
# byte, and a run interrupted with SIGINT must leave only complete outputs
# and no temporary.
#   tests/cli/check-parallel-recipes.sh PATH/TO/pixmora-resize
# Needs sshd, ssh, ssh-keygen, parallel, rsync and ImageMagick's convert.
set -euo pipefail

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 PATH/TO/pixmora-resize" >&2
    exit 2
fi
program=$(readlink -f "$1")
bin_dir=$(dirname "$program")
export PATH=$bin_dir:$PATH

work=$(mktemp -d /tmp/pixmora-parallel.XXXXXX)
sshd_pid=
run_pid=
# shellcheck disable=SC2317 # called through the trap
finish() {
    set +e
    [ -z "$run_pid" ] || kill "$run_pid" 2>/dev/null
    [ -z "$sshd_pid" ] || { kill "$sshd_pid" 2>/dev/null && wait "$sshd_pid" 2>/dev/null; }
    rm -rf "$work"
}
trap finish EXIT

fail() {
    echo "check-parallel-recipes: $*" >&2
    exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local limit=$1 start=$SECONDS
    shift
    until "$@"; do
        [ $((SECONDS - start)) -lt "$limit" ] || return 1
        sleep 0.2
    done
}

# --- an sshd of our own, keys made for this run, root by key only ---------
ssh_dir=$work/ssh
mkdir -m 700 "$ssh_dir"
ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/user_key"
cp "$ssh_dir/user_key.pub" "$ssh_dir/authorized_keys"
# Privilege separation needs this folder; a fresh container has none.
[ "$(id -u)" -ne 0 ] || mkdir -p /run/sshd

port_listens() {
    ss -ltnH "sport = :$1" 2>/dev/null | grep -q .
}

port=
for _ in $(seq 1 20); do
    candidate=$((20000 + RANDOM % 20000))
    port_listens "$candidate" && continue
    cat >"$ssh_dir/sshd_config" <<EOF
Port $candidate
ListenAddress 127.0.0.1
HostKey $ssh_dir/host_key
PidFile $ssh_dir/sshd.pid
AuthorizedKeysFile $ssh_dir/authorized_keys
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
SetEnv PATH=$bin_dir:/usr/local/bin:/usr/bin:/bin
EOF
    /usr/sbin/sshd -f "$ssh_dir/sshd_config" -D -E "$ssh_dir/sshd.log" &
    sshd_pid=$!
    if wait_for 10 port_listens "$candidate"; then
        port=$candidate
        break
    fi
    kill "$sshd_pid" 2>/dev/null || true
    wait "$sshd_pid" 2>/dev/null || true
    sshd_pid=
done
[ -n "$port" ] || fail "no sshd could listen on 127.0.0.1"

ssh_command="ssh -p $port -i $ssh_dir/user_key -o IdentitiesOnly=yes -o BatchMode=yes \
-o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o ConnectTimeout=10"
host=127.0.0.1
# shellcheck disable=SC2086 # the command is words on purpose, as parallel takes it
remote_path=$(timeout 30 $ssh_command "$host" 'command -v pixmora-resize') ||
    fail "ssh to the run's sshd failed: $(cat "$ssh_dir/sshd.log")"
[ "$remote_path" = "$program" ] || fail "the remote shell finds '$remote_path', not $program"

# --- a small tree of JPEG and TIFF files, some names with spaces -----------
source_tree=$work/archive
mkdir -p "$source_tree/2019/summer" "$source_tree/2020" "$source_tree/with space"
n=0
for folder in . 2019 2019/summer 2020 "with space"; do
    for kind in jpg tif; do
        n=$((n + 1))
        convert -size $((1200 + 97 * n))x$((900 + 53 * n)) "gradient:#$((n % 10))a3050-#20c0$((n % 10))f" \
            -swirl $((30 * n)) "$source_tree/$folder/picture $n.$kind"
    done
done
options=(-j 1 -q --longer 700)

# The reference: one local run over the whole tree.
expected=$work/expected
pixmora-resize -r "${options[@]}" "$source_tree" -o "$expected"
expected_count=$(find "$expected" -type f | wc -l)
[ "$expected_count" -eq "$n" ] || fail "the local run wrote $expected_count outputs, not $n"

# Every output of the reference must exist in $1, equal byte for byte, and
# nothing else (no temporary) may be there.
same_as_expected() {
    local got=$1 file
    while IFS= read -r -d '' file; do
        cmp -s "$expected/$file" "$got/$file" || fail "$got/$file differs from the local run's"
    done < <(cd "$expected" && find . -type f -print0)
    diff <(cd "$expected" && find . -type f | sort) <(cd "$got" && find . -type f | sort) ||
        fail "$got holds other files than the local run"
}

# Every output in $1 is complete and equal to the local one, none is a
# temporary; some may be missing.
only_complete_outputs() {
    local got=$1 file
    [ -z "$(find "$got" -name '.*.pixmora-*' -print -quit)" ] ||
        fail "a temporary was left in $got: $(find "$got" -name '.*.pixmora-*')"
    while IFS= read -r -d '' file; do
        [ -f "$expected/$file" ] || fail "unexpected file $got/$file"
        cmp -s "$expected/$file" "$got/$file" || fail "$got/$file is not the complete output"
    done < <(cd "$got" && find . -type f -print0)
}

parallel_over_ssh=(parallel --will-cite --ssh "$ssh_command")

# No pixmora-resize writing under $1 is still running (the remote ones end
# after their ssh connection).
no_run_writes_into() {
    ! pgrep -f -- "-o $1" >/dev/null
}

# --- (a) a shared tree: one job per folder --------------------------------
recipe_shared() {
    local small=$1
    cd "$source_tree"
    find . -type d | "${parallel_over_ssh[@]}" --sshlogin "2/$host,1/:" --workdir "$source_tree" \
        pixmora-resize "${options[@]}" {} -o "$small"/{}
}
(recipe_shared "$work/shared-small") || fail "the shared-tree recipe failed"
same_as_expected "$work/shared-small"
echo "check-parallel-recipes: shared tree ok"

# --- (b) no shared file system: each file sent, its output brought back ---
# Run in a copy of the tree: the outputs come back into its small/.
recipe_sent() {
    cd "$1"
    find . -path ./small -prune -o -type f -printf '%P\0' |
        RSYNC_OLD_ARGS=1 "${parallel_over_ssh[@]}" -0 --sshlogin "2/$host" \
            --workdir ... --transferfile {} --return small/{} --cleanup \
            pixmora-resize "${options[@]}" {} -o 'small/{//}'
}
cp -r "$source_tree" "$work/sent"
(recipe_sent "$work/sent") || fail "the recipe with files sent failed"
same_as_expected "$work/sent/small"
echo "check-parallel-recipes: files sent ok"

# --- interrupted: SIGINT to parallel mid-run ------------------------------
has_output() {
    [ -n "$(find "$1" -type f ! -name '.*' -print -quit 2>/dev/null)" ]
}

has_ended() {
    ! kill -0 "$1" 2>/dev/null
}

# Starts the recipe with its arguments in $1 (a list, NUL-separated) in the
# folder $2, sends parallel SIGINT once the first output is in $3, and checks
# that whatever is there then is complete.
interrupt_recipe() {
    local list=$1 folder=$2 small=$3 status=0
    shift 3
    cd "$folder"
    # Its own process group, so that SIGINT is not ignored as it is for a
    # background job of a script.
    set -m
    "${parallel_over_ssh[@]}" -0 "$@" <"$list" &
    run_pid=$!
    set +m
    wait_for 120 has_output "$small" || fail "no output appeared within 120 s"
    kill -INT "$run_pid" 2>/dev/null || true
    wait_for 60 has_ended "$run_pid" || fail "parallel still runs 60 s after SIGINT"
    wait "$run_pid" || status=$?
    run_pid=
    wait_for 60 no_run_writes_into "$small" || fail "a pixmora-resize still writes into $small"
    [ "$status" -ne 0 ] || echo "check-parallel-recipes: note: the run ended before SIGINT reached it"
    only_complete_outputs "$small"
    echo "check-parallel-recipes: $(find "$small" -type f | wc -l) of $n outputs before the stop"
    cd "$work"
}

cd "$source_tree"
find . -type d -print0 >"$work/folders"
# One job a machine, so that the stop finds jobs still to come.
interrupt_recipe "$work/folders" "$source_tree" "$work/shared-stopped" \
    --sshlogin "1/$host,1/:" --workdir "$source_tree" \
    pixmora-resize "${options[@]}" {} -o "$work/shared-stopped"/{}
echo "check-parallel-recipes: shared tree stopped ok"

rm -rf "$work/sent"
cp -r "$source_tree" "$work/sent"
cd "$work/sent"
find . -type f -printf '%P\0' >"$work/files"
# A stopped run neither brings back nor cleans up the jobs it had sent: their
# folders stay under the remote login's ~/.parallel/tmp. They too must hold
# no temporary; the check then removes those this run made.
remote_tmp=$(getent passwd "$(id -un)" | cut -d: -f6)/.parallel/tmp
mkdir -p "$remote_tmp"
ls -A "$remote_tmp" >"$work/remote-before"
RSYNC_OLD_ARGS=1 interrupt_recipe "$work/files" "$work/sent" "$work/sent/small" \
    --sshlogin "1/$host" --workdir ... --transferfile {} --return small/{} --cleanup \
    pixmora-resize "${options[@]}" {} -o 'small/{//}'
while IFS= read -r left; do
    [ -z "$(find "$remote_tmp/$left" -name '.*.pixmora-*' -print -quit)" ] ||
        fail "a temporary was left in the remote $remote_tmp/$left"
    rm -rf "${remote_tmp:?}/$left"
done < <(ls -A "$remote_tmp" | grep -vxFf "$work/remote-before")
echo "check-parallel-recipes: files sent stopped ok"

# --- a find list split over machines: --files-from - -0 on each -----------
# Listed files are written flat into the output folder; the tree's names
# differ, so each output is the local run's of the same name.
same_as_expected_flat() {
    local got=$1 file
    while IFS= read -r -d '' file; do
        cmp -s "$expected/$file" "$got/$(basename "$file")" ||
            fail "$got/$(basename "$file") differs from the local run's $file"
    done < <(cd "$expected" && find . -type f -print0)
    [ "$(find "$got" -type f | wc -l)" -eq "$n" ] || fail "$got holds other files than the local run"
}

if pixmora-resize --help | grep -q -- --files-from; then
    (cd "$source_tree" && find "$source_tree" -type f -print0 |
        "${parallel_over_ssh[@]}" --pipe --recend '\0' -N 3 --sshlogin "2/$host,1/:" \
            pixmora-resize --files-from - -0 "${options[@]}" -o "$work/listed-small") ||
        fail "the split find list failed"
    same_as_expected_flat "$work/listed-small"
    echo "check-parallel-recipes: find list split ok"
fi
