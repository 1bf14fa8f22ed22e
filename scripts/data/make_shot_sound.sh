#!/usr/bin/env bash
# Synthesises the shot sound: a falling zap with a short noise burst at its
# start, mixed, normalised and encoded as mono MP3.
# Usage: make_shot_sound.sh OUTPUT.mp3
# sox -R keeps the noise the same on every run.
set -euo pipefail
out=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -R -n -r 44100 -c 1 -b 16 "$tmp/zap.wav" \
  synth 0.32 sine 2200:180 synth 0.32 square fmod 60 vol 0.6 fade q 0.002 0.32 0.26
sox -R -n -r 44100 -c 1 -b 16 "$tmp/burst.wav" \
  synth 0.07 pinknoise fade q 0.001 0.07 0.06 vol 0.7
sox -R -m "$tmp/zap.wav" "$tmp/burst.wav" "$tmp/shot.wav" gain -n -1
lame --quiet -m m -b 96 --noreplaygain "$tmp/shot.wav" "$out"
