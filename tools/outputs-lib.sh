# The common part of the output checks for speed work (bench-famicom-outputs.sh,
# bench-gameboy-outputs.sh, compare-pcengine.sh, compare-sfamicom.sh), sourced
# by each after `set -euo pipefail`: the arguments, the work folder, the one
# way a program runs through vesk-headless and keeps what it made, and the
# byte-for-byte comparison of two sets of outputs with its report.
#
# A check sets
#   check      its name in messages
#   targets    the build targets it needs (default vesk-headless)
# and defines
#   programs BUILD  makes its programs ready (built into $programs, or found
#                   in BUILD, the build tree whose test programs join the set)
#   runs OUT        runs every program its ways with run_way, each run's
#                   files in a folder below OUT
# then hands its arguments to outputs_against_reference (BUILD_DIR OUT_DIR
# [REFERENCE_DIR]) or outputs_of_two_builds (OLD_BUILD NEW_BUILD).
# shellcheck shell=bash disable=SC2034,SC2154  # (variables for and from the checks)

tools_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
sources=$tools_dir/programs
targets=${targets:-vesk-headless}
work=""
programs=""
headless=""
root=""

# The script's header comment, from its second line to `set -e`.
outputs_usage() {
    sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'
    exit 2
}

outputs_build_first() {   # BUILD
    echo "$check: build $targets in $1 first" >&2
    echo "  cmake --build $1 --target $targets" >&2
    exit 1
}

outputs_need() {   # COMMAND... (with the Debian packages that bring them)
    local command
    for command in "$@"; do
        if ! command -v "$command" > /dev/null; then
            echo "$check: $command is needed (packages cc65, python3)" >&2
            exit 1
        fi
    done
}

outputs_work() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    programs=$work/programs
    mkdir -p "$programs"
}

# heredoc SCRIPT MARK: the body of the first here-document in tools/SCRIPT
# whose opening line holds MARK: a program that a benchmark script builds.
heredoc() {
    awk -v mark="$2" '
        !inside && index($0, mark) && match($0, /<<'\''[A-Za-z]+'\''$/) {
            end = substr($0, RSTART + 3, RLENGTH - 4); inside = 1; next
        }
        inside && $0 == end { exit }
        inside { print }' "$tools_dir/$1"
}

# captures FORMAT FRAME...: a --capture of each frame into the file named by
# the printf format FORMAT (given the frame), in the run's folder.
captures() {
    local format=$1 frame
    shift
    for frame; do
        # shellcheck disable=SC2059
        printf -- "--capture %d:$format " "$frame" "$frame"
    done
}

# run_way DIR GAME OPTION...: GAME runs with the options through $headless in
# DIR, its side files (battery file, states, recordings) at DIR/g.*. Runs in
# the same DIR share them, as a player's runs share a game's files. Standard
# output and error are added to DIR/log.txt and DIR/errors.txt with the exit
# status, the fps line left out and the paths of the output and work folders
# replaced, so that the logs of two builds compare equal. A game from
# outside the work folder (a build tree's) runs from a copy in DIR: its
# path differs from build to build.
run_way() {
    local dir=$1 game=$2 copy="" status=0
    shift 2
    mkdir -p "$dir"
    case $game in
        "$work"/*) ;;
        *)
            copy=game.${game##*.}
            cp "$game" "$dir/$copy"
            game=$copy ;;
    esac
    (cd "$dir" && "$headless" --base "$dir/g" "$@" "$game" >> log.txt 2>> errors.txt) || status=$?
    echo "exit status $status" >> "$dir/log.txt"
    sed -i "/ fps\$/d; s|$root|OUT|g; s|$work|WORK|g" "$dir/log.txt" "$dir/errors.txt"
    [ -z "$copy" ] || rm -f "$dir/$copy"
    [ "$status" -eq 0 ] || echo "${dir#"$root"/}: exit status $status" >> "$work/failures"
}

# outputs_runs HEADLESS OUT: every run of the check into OUT; the runs that
# ended with a status other than 0 are listed on standard error.
outputs_runs() {
    headless=$1
    root=$2
    rm -f "$work/failures"
    runs "$root"
    if [ -f "$work/failures" ]; then
        echo "$check: runs that ended with a status other than 0 ($headless):" >&2
        sed 's/^/  /' "$work/failures" >&2
    fi
}

outputs_count() {   # DIR: how many files it holds
    find "$1" -type f | wc -l
}

# outputs_compare REFERENCE OUT: a line for every file that differs, is
# missing from OUT or is new there (with the first lines of a log that
# differ); status 1 when there is any, their count in `differences`.
differences=0
outputs_compare() {
    local reference=$1 out=$2 file
    differences=0
    while IFS= read -r file; do
        if [ ! -f "$out/$file" ]; then
            echo "missing: $file"
            differences=$((differences + 1))
        elif ! cmp -s "$reference/$file" "$out/$file"; then
            echo "differs: $file"
            # A log's first lines that differ.
            case $file in
                *.txt) diff "$reference/$file" "$out/$file" | sed -n '1,12s/^/    /p' || true ;;
            esac
            differences=$((differences + 1))
        fi
    done < <(cd "$reference" && find . -type f | sed 's|^\./||' | sort)
    while IFS= read -r file; do
        if [ ! -f "$reference/$file" ]; then
            echo "new: $file"
            differences=$((differences + 1))
        fi
    done < <(cd "$out" && find . -type f | sed 's|^\./||' | sort)
    [ "$differences" -eq 0 ]
}

# BUILD_DIR OUT_DIR [REFERENCE_DIR]: the outputs of one build into OUT_DIR,
# compared with those of an earlier run when REFERENCE_DIR is given.
outputs_against_reference() {
    [ $# -ge 2 ] || outputs_usage
    local build=$1 out reference=${3:-}
    out=$(realpath -m "$2")
    local host
    host=$(realpath -m "${VESK_HEADLESS:-$build/tools/vesk-headless}")
    [ -x "$host" ] || outputs_build_first "$build"
    outputs_work
    programs "$build"
    rm -rf "$out"
    mkdir -p "$out"
    outputs_runs "$host" "$out"
    echo "$check: $(outputs_count "$out") files in $out"
    [ -n "$reference" ] || return 0
    reference=$(realpath "$reference")
    if ! outputs_compare "$reference" "$out"; then
        echo "$check: $differences of the files differ from $reference" >&2
        exit 1
    fi
    echo "$check: every file equals its reference in $reference"
}

# OLD_BUILD NEW_BUILD: the outputs of two builds, compared.
outputs_of_two_builds() {
    local old=${VESK_OLD_HEADLESS:-} new=${VESK_NEW_HEADLESS:-} side
    if [ -z "$old" ]; then
        [ $# -ge 1 ] || outputs_usage
        old=$1/tools/vesk-headless
    fi
    if [ -z "$new" ]; then
        [ $# -ge 2 ] || outputs_usage
        new=$2/tools/vesk-headless
    fi
    # The new build's test programs join the set.
    local build=${2:-$(dirname "$new")/..}
    for side in "$old" "$new"; do
        if [ ! -x "$side" ]; then
            echo "$check: $side is missing (cmake --build BUILD --target $targets)" >&2
            exit 1
        fi
    done
    old=$(realpath "$old")
    new=$(realpath "$new")
    outputs_work
    programs "$build"
    outputs_runs "$old" "$work/old"
    outputs_runs "$new" "$work/new"
    if ! outputs_compare "$work/old" "$work/new"; then
        echo "$check: $differences of the files differ between the old and the new build" >&2
        exit 1
    fi
    echo "$check: all $(outputs_count "$work/new") outputs of the new build equal the old build's"
}
