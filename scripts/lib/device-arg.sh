# Sourced, before the script moves to the checkout. device_arg SAY PATH
# prints PATH as the user meant it, from where they stand (a relative one
# prefixed with the current folder; /dev/stdin and the like left as they
# are), or says through SAY that it cannot be read and returns 1.
device_arg() {
  local say=$1 path=$2
  [[ "$path" == /* ]] || path=$PWD/$path
  if [[ ! -r "$path" || -d "$path" ]]; then
    "$say" "cannot read the device description $path"
    return 1
  fi
  printf '%s\n' "$path"
}
