#!/usr/bin/env bash
# Merovix beside infinoted (Gobby's infinote server, Debian's libinfinity 0.7):
# the same real source text of 10,000 and 100,000 lines is opened from both
# servers by a client of each, in turn, several rounds; then one client of
# each floods a document while another reads it. Prints every figure and the
# ratio Merovix / infinote. Usage: see README.md beside this script.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$repo/build
rounds=3
opens=5
sizes="10000 100000"
flood_merovix=200000
flood_infinote=20000
port_base=24100
keep=0

usage() {
  sed -n '/^## Usage/,/^## /p' "$here/README.md" | sed '$d'
  exit "${1:-0}"
}

while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --opens) opens=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --flood-merovix) flood_merovix=$2; shift 2 ;;
    --flood-infinote) flood_infinote=$2; shift 2 ;;
    --port-base) port_base=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) usage 0 ;;
    *) echo "run.sh: unknown option $1" >&2; usage 2 >&2 ;;
  esac
done

log() { echo "# $*" >&2; }

# ---- What the run needs ------------------------------------------------------

need_packages() {
  local missing=() p
  for p in infinoted gir1.2-infinity-0.7 libinfinity-0.7-dev pkg-config gcc python3; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  log "installing ${missing[*]}"
  local sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

need_build() {
  local absent=0 t
  for t in merovix-share bench_open_client; do [ -x "$build/bin/$t" ] || absent=1; done
  [ $absent -eq 0 ] && return
  if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "run.sh: no build in $build; run scripts/build.sh build first (or give --build DIR)" >&2
    exit 1
  fi
  log "building merovix-share and bench_open_client in $build"
  cmake --build "$build" --target merovix-share bench_open_client -j2 >/dev/null
}

need_packages
need_build
share_bin=$build/bin/merovix-share
mx_client=$build/bin/bench_open_client

scratch=$(mktemp -d /tmp/vs_infinoted.XXXXXX)
server_pids=()
stop_servers() {
  local pid
  for pid in "${server_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  server_pids=()
}
cleanup() {
  stop_servers
  if [ $keep -eq 1 ]; then log "scratch kept in $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

inf_client=$scratch/inf_client
# shellcheck disable=SC2046
gcc -O2 -Wall -Wextra -Werror -Wno-deprecated-declarations -o "$inf_client" "$here/inf_client.c" \
  $(pkg-config --cflags --libs libinfinity-0.7 libinftext-0.7)

# ---- Servers -------------------------------------------------------------------

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

wait_listening() {  # PORT PID
  local _
  for _ in $(seq 300); do
    port_free "$1" || return 0
    kill -0 "$2" 2>/dev/null || { echo "run.sh: the server on port $1 ended" >&2; return 1; }
    sleep 0.1
  done
  echo "run.sh: nothing listens on port $1" >&2
  return 1
}

password=bench-pw

start_merovix() {  # DIR TEXT PORT -> sets mx_pid
  local dir=$1 text=$2 port=$3
  port_free "$port" || { echo "run.sh: port $port is taken" >&2; exit 1; }
  mkdir -p "$dir/share" "$dir/data"
  cp "$text" "$dir/share/big.c"
  # The reader and the flooding writer are two users, as two people would be.
  local user
  for user in bench writer; do
    printf '%s\n' "$password" | "$share_bin" --data-dir "$dir/data" --add-user "$user" >/dev/null
  done
  "$share_bin" --port "$port" --data-dir "$dir/data" --max-connections -1 "$dir/share" \
    >"$dir/server.log" 2>&1 &
  mx_pid=$!
  server_pids+=("$mx_pid")
  wait_listening "$port" "$mx_pid"
}

start_infinoted() {  # DIR TEXT PORT -> sets inf_pid
  local dir=$1 text=$2 port=$3
  port_free "$port" || { echo "run.sh: port $port is taken" >&2; exit 1; }
  mkdir -p "$dir/root"
  "$inf_client" store "$dir/root" big.c "$text" >/dev/null
  infinoted --security-policy=no-tls --root-directory="$dir/root" --listen-address=127.0.0.1 \
    --port="$port" --plugins=note-text >"$dir/server.log" 2>&1 &
  inf_pid=$!
  server_pids+=("$inf_pid")
  wait_listening "$port" "$inf_pid"
}

# ---- Clients and figures ---------------------------------------------------------

mx_run() {  # MODE PORT COUNT [PID]
  local mode=$1 port=$2 count=$3 user=bench
  shift 3
  case $mode in flood-write*) user=writer ;; esac
  printf '%s\n' "$password" | "$mx_client" "$mode" 127.0.0.1 "$port" "$user" big.c "$count" "$@"
}
inf_run() {  # MODE PORT COUNT [PID]
  local mode=$1 port=$2 count=$3
  shift 3
  "$inf_client" "$mode" 127.0.0.1 "$port" big.c "$count" "$@"
}

values() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }  # KEY FILE
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "nan" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }
# A table row; a fourth argument "-" leaves the ratio out (counts and yes/no).
row() { printf '| %-65s | %14s | %14s | %6s |\n' "$1" "$2" "$3" "${4:-$(ratio "$2" "$3")}"; }
mb() { awk -v b="$1" 'BEGIN { printf "%.2f", b / 1e6 }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

table=$scratch/table
echo "| Figure | Merovix | infinote | ratio |" >"$table"
echo "|---|---|---|---|" >>"$table"
add_row() { row "$@" >>"$table"; }

# Opens the document of LINES lines from both servers, in turn, ROUNDS
# rounds of OPENS each; the first open of each is the cold one.
open_rounds() {  # LINES MXPORT MXPID INFPORT INFPID
  local lines=$1 mxport=$2 mxpid=$3 infport=$4 infpid=$5 r out=$scratch/open_$1
  : >"$out.mx"
  : >"$out.inf"
  for r in $(seq "$rounds"); do
    if [ $((r % 2)) -eq 1 ]; then
      mx_run open "$mxport" "$opens" "$mxpid" >"$out.mx.$r"
      inf_run open "$infport" "$opens" "$infpid" >"$out.inf.$r"
    else
      inf_run open "$infport" "$opens" "$infpid" >"$out.inf.$r"
      mx_run open "$mxport" "$opens" "$mxpid" >"$out.mx.$r"
    fi
    cat "$out.mx.$r" >>"$out.mx"
    cat "$out.inf.$r" >>"$out.inf"
    log "$lines lines, round $r: Merovix $(values open_ms "$out.mx.$r" | tr '\n' ' ')ms;" \
      "infinote $(values open_ms "$out.inf.$r" | tr '\n' ' ')ms"
  done
  local got_lines got_chars
  got_lines=$(values lines "$out.mx" | sort -u | tr '\n' ' ')
  got_chars=$(values chars "$out.inf" | sort -u | tr '\n' ' ')
  [ "$got_lines" = "$lines " ] || echo "run.sh: Merovix delivered $got_lines lines, not $lines" >&2
  local chars
  chars=$(values text_chars "$scratch/text_$lines.info")
  [ "$got_chars" = "$chars " ] || echo "run.sh: infinote delivered $got_chars characters, not $chars" >&2
  local n=$lines
  add_row "open $n lines: first open (cold), ms" "$(values open_ms "$out.mx.1" | head -1)" \
    "$(values open_ms "$out.inf.1" | head -1)"
  add_row "open $n lines: median of the rest (warm), ms" \
    "$(values open_ms "$out.mx" | tail -n +2 | median)" "$(values open_ms "$out.inf" | tail -n +2 | median)"
  add_row "open $n lines: fastest of the rest, ms" \
    "$(values open_ms "$out.mx" | tail -n +2 | sort -g | head -1)" \
    "$(values open_ms "$out.inf" | tail -n +2 | sort -g | head -1)"
  add_row "open $n lines: and shown in an in-memory editor, median warm, ms" \
    "$(values open_editor_ms "$out.mx" | tail -n +2 | median)" n/a -
  add_row "open $n lines: bytes on the wire to the client, MB" \
    "$(mb "$(values wire_bytes "$out.mx" | median)")" "$(mb "$(values wire_bytes "$out.inf" | median)")"
  add_row "open $n lines: server memory added by the first open, MiB" \
    "$(mib "$(values server_rss_added_kb "$out.mx.1")")" "$(mib "$(values server_rss_added_kb "$out.inf.1")")"
}

# Starts a client program in the background, the program itself (so that
# its id is what ends it): KIND MODE PORT COUNT OUT [SERVER_PID] -> client_pid.
start_client() {
  local kind=$1 mode=$2 port=$3 count=$4 out=$5
  shift 5
  if [ "$kind" = merovix ]; then
    local user=bench
    case $mode in flood-write*) user=writer ;; esac
    "$mx_client" "$mode" 127.0.0.1 "$port" "$user" big.c "$count" "$@" <<<"$password" >"$out" 2>"$out.err" &
  else
    "$inf_client" "$mode" 127.0.0.1 "$port" big.c "$count" "$@" >"$out" 2>"$out.err" &
  fi
  client_pid=$!
}

# One client floods while another reads; the figures both printed.
flood() {  # KIND WRITER_MODE PORT PID COUNT OUT
  local kind=$1 mode=$2 port=$3 pid=$4 count=$5 out=$6 reader writer _
  start_client "$kind" flood-read "$port" "$count" "$out.read" "$pid"
  reader=$client_pid
  for _ in $(seq 600); do
    grep -qs '^ready' "$out.read" && break
    kill -0 "$reader" 2>/dev/null || break
    sleep 0.1
  done
  start_client "$kind" "$mode" "$port" "$count" "$out.write"
  writer=$client_pid
  wait "$reader" || echo "run.sh: the $kind flood reader failed: $(cat "$out.read.err")" >&2
  kill "$writer" 2>/dev/null || true
  wait "$writer" 2>/dev/null || true
  [ ! -s "$out.write.err" ] || echo "run.sh: the $kind flood writer: $(cat "$out.write.err")" >&2
}

flood_table=$scratch/flood_table
: >"$flood_table"
add_flood_row() { row "$@" >>"$flood_table"; }
got_all() { [ "$(values flood_received "$1")" = "$(values flood_expected "$1")" ] && echo 1 || echo 0; }

flood_rows() {  # TITLE MXOUT INFOUT (INFOUT may be missing: "n/a")
  local title=$1 mx=$2 inf=$3
  or_na() { if [ -f "$inf.read" ]; then "$@"; else echo n/a; fi; }
  add_flood_row "$title: changes written" "$(values flood_written "$mx.write")" \
    "$(or_na values flood_written "$inf.write")" -
  add_flood_row "$title: changes the reader received" "$(values flood_received "$mx.read")" \
    "$(or_na values flood_received "$inf.read")" -
  add_flood_row "$title: reader got every change (1 yes)" "$(got_all "$mx.read")" "$(or_na got_all "$inf.read")" -
  add_flood_row "$title: reader closed (1 yes)" "$(values flood_reader_closed "$mx.read")" \
    "$(or_na values flood_reader_closed "$inf.read")" -
  add_flood_row "$title: changes per second at the reader" "$(values flood_rate "$mx.read")" \
    "$(or_na values flood_rate "$inf.read")"
  add_flood_row "$title: server memory peak above idle, MiB" \
    "$(mib "$(values flood_server_peak_growth_kb "$mx.read")")" \
    "$(or_na mib "$(or_na values flood_server_peak_growth_kb "$inf.read")")"
}

# ---- The run -------------------------------------------------------------------------

first_size=
for lines in $sizes; do
  text=$scratch/text_$lines.c
  python3 "$here/make_text.py" "$text" "$lines" >"$scratch/text_$lines.info"
  log "$lines lines: $(values text_bytes "$scratch/text_$lines.info") bytes of source text"
  start_merovix "$scratch/merovix_$lines" "$text" "$port_base"
  start_infinoted "$scratch/infinoted_$lines" "$text" $((port_base + 1))
  open_rounds "$lines" "$port_base" "$mx_pid" $((port_base + 1)) "$inf_pid"
  if [ -z "$first_size" ]; then
    first_size=$lines
    log "flood on the $lines-line document: Merovix $flood_merovix changes, infinote $flood_infinote"
    flood merovix flood-write "$port_base" "$mx_pid" "$flood_merovix" "$scratch/flood_mx"
    flood infinote flood-write $((port_base + 1)) "$inf_pid" "$flood_infinote" "$scratch/flood_inf"
    flood_rows "flood, client writer" "$scratch/flood_mx" "$scratch/flood_inf"
    log "flood on the $lines-line document by a raw Merovix writer: $flood_merovix changes"
    flood merovix flood-write-raw "$port_base" "$mx_pid" "$flood_merovix" "$scratch/flood_raw"
    flood_rows "flood, raw writer (Merovix only)" "$scratch/flood_raw" "$scratch/flood_none"
  fi
  stop_servers
done

echo
commit=$(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)
echo "Merovix (commit $commit, $build) beside infinoted $(infinoted --version 2>/dev/null | awk '{ print $NF }'),"
echo "$rounds rounds of $opens opens by each, alternating; source text: $(for l in $sizes; do
  printf '%s lines %s bytes; ' "$l" "$(values text_bytes "$scratch/text_$l.info")"; done)"
cat "$table" "$flood_table"
