#!/usr/bin/env bash
# Fuzzes the media readers (GIF reader in both LZW modes, WebP path) with
# libFuzzer under ASan/UBSan. Run by hand:  backend/bench/media/fuzz.sh [seconds] [jobs]
# Crashes land in build/media-fuzz/crashes/; turn each into a fixture under
# backend/tests/agents/indexer/media/data/ once fixed.
set -euo pipefail
cd "$(dirname "$0")/../../.."
seconds=${1:-600}
jobs=${2:-2}
build=build/media-fuzz
convert=/usr/bin/convert   # ImageMagick itself

cmake -S backend -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLK_FUZZ=ON -DLK_SANITIZE=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$build" --target fuzz_media -j 4

seeds=$build/seeds
corpus=$build/corpus
mkdir -p "$seeds" "$corpus" "$build/crashes"
if [[ -z "$(ls -A "$seeds")" ]]; then
  "$convert" -size 8x8 xc:red -size 8x8 xc:blue -delay 10 -loop 0 "$seeds/anim.gif"
  "$convert" -size 12x9 gradient:red-blue -interlace GIF "$seeds/interlaced.gif"
  "$convert" -size 10x10 xc:none -fill green -draw 'rectangle 2,2 6,6' "$seeds/transparent.gif"
  "$convert" -size 20x20 plasma:fractal -colors 200 "$seeds/plasma.gif"
  "$convert" -size 8x8 xc:red -size 8x8 xc:blue -delay 10 -loop 0 "$seeds/anim.webp"
  "$convert" -size 9x7 xc:none -fill green -draw 'rectangle 1,1 4,4' -define webp:lossless=true "$seeds/alpha.webp"
  "$convert" -size 9x7 gradient:red-blue -quality 50 "$seeds/lossy.webp"
  cp backend/tests/agents/indexer/media/data/*.gif backend/tests/agents/indexer/media/data/*.webp "$seeds"/ 2>/dev/null || true
fi

# libFuzzer writes its per-job logs into the working folder: keep them in the build.
cd "$build"
# Large declared sizes are fine (they are refused); keep RSS bounded anyway.
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
  ./tests/agents/indexer/media/fuzz_media corpus seeds \
  -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -rss_limit_mb=2048 -max_len=65536 \
  -artifact_prefix=crashes/ -print_final_stats=1
