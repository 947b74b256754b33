#!/bin/sh
# pemr: opens Pemrox in a folder, or sends it an AI prompt.
#   pemr            the current folder
#   pemr .          the current folder
#   pemr PATH       that file or folder
#   pemr ai WORDS   the words, joined by blanks, as a prompt
set -eu

# Percent-encodes every byte outside A-Z a-z 0-9 - . _ ~
encode() {
    printf '%s' "$1" | od -An -v -tx1 | while read -r bytes; do
        for byte in $bytes; do
            case $byte in
            3[0-9] | 4[1-9a-f] | 5[0-9a] | 6[1-9a-f] | 7[0-9a] | 2d | 2e | 5f | 7e)
                # shellcheck disable=SC2059
                printf "\\$(printf '%03o' "0x$byte")"
                ;;
            *)
                printf '%%%s' "$(printf '%s' "$byte" | tr 'a-f' 'A-F')"
                ;;
            esac
        done
    done
}

if [ "$#" -ge 1 ] && [ "$1" = ai ]; then
    shift
    if [ "$#" -eq 0 ]; then
        echo "pemr: ai needs a prompt" >&2
        exit 1
    fi
    IFS=' '
    url="pemrox://ai?prompt=$(encode "$*")"
else
    if [ "$#" -eq 0 ] || [ "$1" = . ]; then
        target=$(pwd -P)
    else
        target=$1
        if [ ! -e "$target" ]; then
            echo "pemr: no such file or folder: $target" >&2
            exit 1
        fi
        if [ -d "$target" ]; then
            target=$(cd -- "$target" && pwd -P)
        else
            case $target in
            /*) ;;
            *) target="$(pwd -P)/$target" ;;
            esac
        fi
    fi
    url="pemrox://open?path=$(encode "$target")"
fi
exec xdg-open "$url"
