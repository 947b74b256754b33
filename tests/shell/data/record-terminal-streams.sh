#!/bin/bash
# Records the output bytes of real programs at 120 x 40 (TERM=xterm-256color)
# together with tmux's screen of the same run, into terminal/NAME.stream and
# terminal/NAME.screen. The tests only read the stored files; run this again
# by hand to refresh them (needs tmux, vim, less, top, htop, man, git, python3).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/terminal"
work="$(mktemp -d)"
socket="pemrox-record-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$out"
export HOME="$work/home" LANG=C.UTF-8 LC_ALL=C.UTF-8 PAGER=less LESSHISTFILE=- MANWIDTH=
mkdir -p "$HOME"

# Sample inputs.
cp "$here/../../../src/shell/AnsiParser.cpp" "$work/sample.cpp"
(cd "$work" && git init -q repo && cd repo && git config user.email rec@example.com && git config user.name Recorder \
    && for i in $(seq 1 40); do echo "line $i" >> file.txt; git add file.txt; \
       GIT_COMMITTER_DATE="2024-01-01T00:00:$((i % 60))" git commit -q --date="2024-01-01T00:00:$((i % 60))" -m "Change number $i of the file"; done)

keys() { tmux -L "$socket" send-keys -t rec "$@"; sleep 0.4; }
text() { tmux -L "$socket" send-keys -t rec -l "$1"; sleep 0.4; }

# record NAME DIRECTORY COMMAND... ; then the steps run; finish NAME captures.
start() {
    local name="$1" dir="$2"
    shift 2
    tmux -L "$socket" -f /dev/null new-session -d -x 120 -y 40 -s rec -c "$dir" \
        "python3 '$here/pty-log.py' '$work/$name.log' $*"
    tmux -L "$socket" set-option -t rec status off
    sleep 1.5
}
finish() {
    local name="$1"
    sleep 1.5
    tmux -L "$socket" capture-pane -p -t rec > "$out/$name.screen"
    cp "$work/$name.log" "$out/$name.stream"
    tmux -L "$socket" kill-server 2>/dev/null || true
    sleep 0.5
}

start vim "$work" vim -N -u NONE -i NONE -c "'syntax on'" -c "'set number'" sample.cpp
keys C-d; keys C-d; keys C-e; keys C-e; keys C-y
keys o; text "inserted below"; keys Escape
keys 3k; keys O; text "inserted above"; keys Escape
keys C-u; keys 5j; keys dd
finish vim

start less "$work" less -R sample.cpp
keys Space; keys Space; keys Space; keys b; keys b
text "/applyCode"; keys Enter; keys n
finish less

start top "$work" top -d 100
finish top

start htop "$work" htop -d 1000
finish htop

start man "$work" man ls
keys Space; text "/human"; keys Enter
finish man

start gitlog "$work/repo" git log --stat
keys Space; keys Space; keys b
finish gitlog

start bash "$work" env PS1="'\$ '" bash --norc --noprofile -i
text "echo hello"; keys Enter
text "echo second"; keys Enter
keys Up; keys Up; keys C-a; text "X"; keys C-e; text " again"; keys Enter
text "echo $(printf 'a%.0s' $(seq 1 150))"; keys Enter
text "ls /nonexistent-dir"; keys Left Left Left Left BSpace BSpace; keys Enter
finish bash

start python "$work" python3 -q
text "x = 21"; keys Enter
text "print(x * 2)"; keys Enter
text "for i in range(3):"; keys Enter; text "print(i)"; keys Enter; keys Enter
keys Up; keys Up; keys Up; keys Enter
finish python
ls -la "$out"
