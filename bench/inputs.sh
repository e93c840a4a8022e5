# Sourced by the benchmark scripts: inputs made once, and again when their maker changes.

# make_inputs_once MAKER DIR [WHAT]: runs MAKER DIR in an emptied DIR unless DIR holds the
# stamp of this very MAKER; WHAT names the inputs in the message.
make_inputs_once() {
  local maker=$1 dir=$2 what=${3:-inputs}
  local stamp
  stamp="$(md5sum <"$maker")"
  [ "$(cat "$dir/stamp" 2>/dev/null)" = "$stamp" ] && return 0
  echo "making $what in $dir" >&2
  rm -rf "$dir"
  mkdir -p "$dir"
  "$maker" "$dir"
  echo "$stamp" >"$dir/stamp"
}
