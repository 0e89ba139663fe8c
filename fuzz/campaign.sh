#!/bin/bash
# Runs a fuzzing campaign over the fuzz targets of a QV_FUZZ build, all targets at once, and
# merges the inputs that reach new code into the committed corpora.
#
#   fuzz/campaign.sh BUILD_DIR [SECONDS] [TARGET...]
#
# Each target runs for SECONDS (60 by default) from a copy of its committed corpus, in fork mode
# so that a crash is saved and the campaign goes on.  Crashes, hangs and sanitizer reports land
# in BUILD_DIR/fuzz-campaign/TARGET/artifacts; the last line of each log gives executions per
# second, coverage and the number of faults.  Afterwards the new inputs are minimised into the
# committed corpus with -merge=1; review them with git status before committing.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:?usage: campaign.sh BUILD_DIR [SECONDS] [TARGET...]}" && pwd)
seconds=${2:-60}
shift $(($# >= 2 ? 2 : 1))

# Each target and its committed corpus, relative to fuzz/.
declare -A corpus=(
  [fuzz_report_file]=reportfiles/corpus/report_file
  [fuzz_record_stream]=reportfiles/corpus/record_stream
  [fuzz_formula]=formula/corpus
  [fuzz_registry_file]=win/corpus/registry_file
  [fuzz_command_line]=win/corpus/command_line
  [fuzz_ui_script]=win/corpus/ui_script
  [fuzz_window_file]=win/corpus/window_file
  [fuzz_store_description]=store/corpus/description
  [fuzz_store_file]=store/corpus/store_file
  [fuzz_open_file_block]=programs/corpus/open_file_block
  [fuzz_edit_script]=programs/corpus/edit_script
)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=("${!corpus[@]}"); fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
  committed=$source_dir/fuzz/${corpus[$target]:?unknown target $target}
  work=$build_dir/fuzz-campaign/$target
  rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
  cp "$committed"/* "$work/corpus/" 2>/dev/null || true
  (cd "$work" && "$build_dir/bin/$target" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
     -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -artifact_prefix=artifacts/ \
     corpus > log 2>&1) &
done
wait

for target in "${targets[@]}"; do
  work=$build_dir/fuzz-campaign/$target
  "$build_dir/bin/$target" -merge=1 "$source_dir/fuzz/${corpus[$target]}" "$work/corpus" > "$work/merge.log" 2>&1
  faults=$(find "$work/artifacts" -type f | wc -l)
  echo "$target: $(grep -E '^#[0-9]+' "$work/log" | tail -1) faults saved: $faults"
done
