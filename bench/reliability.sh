#!/usr/bin/env bash
# The program's fault cases, run for real: each case starts the program in a scratch
# folder (loopback and ptys only; a 64 KiB tmpfs when run as root), bounds every wait,
# and prints one line: what was tried and what came out. Nothing is asserted; a case
# that hangs is killed at its bound and says so.
#   bench/reliability.sh [PROGRAM [BEFORE]]   (default build/modes-console)
# BEFORE, an older build, is run on the cases a fault was found in, for comparison.
# SECTIONS="files com1 large names signals descriptors cpu hostile" (the default) picks
# them; SECTIONS=soak (by hand, not by default) runs a client connecting and closing every
# 100 ms on a quiet feed for SOAK_S seconds (1800 unless given) and compares descriptors.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build/modes-console}")
before=${2:+$(realpath "$2")}
work=$(mktemp -d "${TMPDIR:-/tmp}/modes-reliability-XXXXXX")
hz=$(getconf CLK_TCK)
pid=""
cleanup() {
    [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
    mountpoint -q "$work/disk" 2>/dev/null && umount -l "$work/disk"
    rm -rf "$work"
}
trap cleanup EXIT

say() { printf '%-46s %s\n' "$1" "$2"; }
ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
now_ms() { date +%s%3N; }

# A fresh case folder, the current directory from here on.
fresh() {
    rm -rf "$work/case"
    mkdir -p "$work/case" && cd "$work/case" || exit 1
}

# start PROGRAM ARGS...: runs in the background with standard input on a fifo (fd 5),
# output and error into out and err.
start() {
    rm -f in
    mkfifo in
    "$@" <in >out 2>err &
    pid=$!
    exec 5>in
}
keys() { printf "$1" >&5; }
# finish BOUND_S: closes the input and waits; $st is the exit status, or KILLED.
finish() {
    exec 5>&-
    local end=$((SECONDS + $1))
    while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt "$end" ]; do sleep 0.05; done
    if kill -0 "$pid" 2>/dev/null; then
        kill -9 "$pid"
        wait "$pid" 2>/dev/null
        st=KILLED
    else
        wait "$pid"
        st=$?
    fi
    pid=""
}
# wait_for FILE TEXT BOUND_S
wait_for() {
    local end=$((SECONDS + $3))
    until grep -qa -- "$2" "$1" 2>/dev/null; do
        [ $SECONDS -ge "$end" ] && return 1
        sleep 0.05
    done
}
wait_size() {
    local end=$((SECONDS + $3))
    until [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -ge "$2" ]; do
        [ $SECONDS -ge "$end" ] && return 1
        sleep 0.2
    done
}
pty_of() { sed -n "s/.*COM$1 pty \(\/dev\/pts\/[0-9]*\).*/\1/p" err | head -1; }
# CPU of the running program over SECONDS, as a percentage of one core.
cpu_over() {
    local t0 t1
    t0=$(ticks "$pid")
    sleep "$1"
    t1=$(ticks "$pid")
    awk -v d=$((t1 - t0)) -v s="$1" -v hz="$hz" 'BEGIN { printf "%.1f %% of a core", 100 * d / hz / s }'
}
errline() { grep -a "$1" err | head -1 | sed 's/^modes-console: //'; }
frame() { printf '*8D4840D6202CC371C32CE0576098;\n'; }
# How File.log compares with what was fed, and any overflow the console reported.
log_against() {
    local fed log first
    fed=$(stat -c %s "$1")
    log=$(stat -c %s File.log 2>/dev/null || echo 0)
    if cmp -s "$1" File.log; then
        printf 'File.log equals the input'
    elif first=$(cmp "$1" File.log 2>&1 | grep -o 'byte [0-9]*'); then
        printf 'File.log differs from the input at %s' "$first"
    else
        printf 'File.log is the first %d of %d bytes' "$log" "$fed"
    fi
    grep -a 'debordement' out | head -1 | sed 's/^ */; /'
}

section_files() {
    echo "== File.log in the way"
    fresh
    mkdir File.log
    start "$program" --com1 none --com2 none
    keys '4\n'
    wait_for out "erreur ouverture out" 10
    finish 10
    say "File.log a folder, choice 4" "status $st; '$(grep -ac 'erreur ouverture out' out)x erreur ouverture out'; $(errline "cannot open")"

    fresh
    ln -s /dev/full File.log
    { frame; frame; } >frames.txt
    start "$program" --com1 none --com2 none
    keys '3\nframes.txt\n'
    finish 10
    say "File.log a link to /dev/full, choice 3" "status $st; $(errline 'cannot write'); $(errline 'could not be written')"

    if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
        fresh
        mkdir ro && chmod 555 ro && cd ro
        start setpriv --reuid=65534 --regid=65534 --clear-groups "$program" --com1 none --com2 none
        keys '4\n'
        wait_for out "erreur ouverture out" 10
        finish 10
        say "File.log in a read-only folder (as nobody)" "status $st; $(grep -ac 'erreur ouverture out' out)x erreur ouverture out; $(errline 'cannot open')"
    fi

    if [ "$(id -u)" = 0 ]; then
        fresh
        mkdir "$work/disk"
        if mount -t tmpfs -o size=64k tmpfs "$work/disk" 2>/dev/null; then
            cd "$work/disk"
            for i in $(seq 3000); do frame; done >"$work/case/frames.txt"
            # Standard error outside the small disk, or the report would find it full too.
            printf '3\n%s\n200\n' "$work/case/frames.txt" |
                "$program" --com1 none --com2 none >/dev/null 2>"$work/case/err"
            st=$?
            log=$(stat -c %s File.log)
            cd "$work/case"
            lost=$(sed -n 's/.*: \([0-9]*\) bytes could not be written.*/\1/p' err)
            say "File.log on a full 64 KiB tmpfs, choice 3" "status $st; 93000 bytes to write: $log in File.log + ${lost:-0} counted lost; $(errline 'cannot write')"
            umount "$work/disk"
        fi
    fi
}

section_com1() {
    echo "== Bad input into COM1 (file: endpoint, played at 115200 baud; load $(cut -d' ' -f1-3 /proc/loadavg))"
    fresh
    head -c 750000 /dev/urandom >random.bin
    start "$program" --com1 file:random.bin --com2 none
    keys '4\n'
    t0=$(now_ms)
    wait_size File.log 750000 240
    t1=$(now_ms)
    cpu=$(ticks "$pid")
    keys '\n200\n'
    finish 30
    same=$(log_against random.bin)
    say "750 kB of random bytes into COM1, choice 4" "status $st; $same; $(($t1 - $t0)) ms; $(grep -ac 'Taille bits' out) frames decoded, $(grep -ac 'trame rejetee' out) rejected; CPU $(awk -v c="$cpu" -v hz="$hz" 'BEGIN{printf "%.1f s", c/hz}')"

    fresh
    { printf '*'; head -c 150000 /dev/zero | tr '\0' 'A'; printf ';\n'; head -c 150000 /dev/zero | tr '\0' 'B'; printf '\n'; frame; } >long.txt
    size=$(stat -c %s long.txt)
    start "$program" --com1 file:long.txt --com2 none
    keys '4\n'
    wait_size File.log "$size" 120
    keys '\n200\n'
    finish 30
    same=$(log_against long.txt)
    say "300 kB lines into COM1 (a 150 kB frame), choice 4" "status $st; $same; $(grep -ac 'Taille bits' out) frame decoded (the one after them), $(grep -ac 'trame rejetee' out) rejected"
}

section_large() {
    echo "== Large files into choices 2 and 3"
    fresh
    head -c 20000000 /dev/urandom >random20.bin
    # A text file ends at its first Ctrl-Z (byte 26): without them all 20 MB are read.
    head -c 21000000 /dev/urandom | tr -d '\032' | head -c 20000000 >random20-no-ctrl-z.bin
    head -c 50000000 /dev/zero | tr '\0' 'A' >line50.txt
    truncate -s 5G sparse5g.bin
    for f in random20.bin random20-no-ctrl-z.bin line50.txt sparse5g.bin; do
        t0=$(now_ms)
        printf '3\n%s\n200\n' "$f" | /usr/bin/time -f '%M' -o time "$program" --com1 none --com2 none >/dev/null 2>err
        st=$?
        t1=$(now_ms)
        say "$f, choice 3" "status $st; $(($t1 - $t0)) ms; $(grep -c . File.log) frames copied; peak RSS $(cat time) KiB"
    done
    for f in random20-no-ctrl-z.bin line50.txt; do
        t0=$(now_ms)
        { printf '2\n%s\n' "$f"; head -c 2000 /dev/zero | tr '\0' n; printf 'x200\n'; } |
            /usr/bin/time -f '%M' -o time "$program" --com1 none --com2 none >out 2>err
        st=$?
        t1=$(now_ms)
        say "$f, choice 2 (2000 n keys)" "status $st; $(($t1 - $t0)) ms; $(grep -ac 'Taille bits' out) frames reported; peak RSS $(cat time) KiB"
    done
}

section_names() {
    echo "== File names"
    fresh
    name255=$(printf 'f%.0s' $(seq 251)).txt
    frame >"$name255"
    for n in 255 5000 100000; do
        if [ "$n" = 255 ]; then name=$name255; else name=$(head -c "$n" /dev/zero | tr '\0' n); fi
        printf '3\n%s\n200\n' "$name" | "$program" --com1 none --com2 none >out 2>err
        st=$?
        say "a name of $n characters, choice 3" "status $st; $( (grep -aq 'erreur ouverture in' out && echo 'erreur ouverture in') || echo "opened, $(grep -c . File.log) frame copied"); $(errline 'cannot open' | cut -c1-40)$(grep -q 'cannot open' err && echo "...: $(sed 's/.*: //' err | head -1)")"
    done
}

section_signals() {
    echo "== Signals (SIGTERM in the middle of file work; the terminal cases are tests)"
    fresh
    truncate -s 5G sparse5g.bin
    for case in "3\nsparse5g.bin\n" "2\nsparse5g.bin\nn" "1\nsparse5g.bin\n"; do
        for bin in "$program" ${before:+"$before"}; do
            start "$bin" --com1 none --com2 none
            keys "$case"
            sleep 2
            t0=$(now_ms)
            cpu=$(cpu_over 1)
            kill -TERM "$pid"
            finish 5
            t1=$(now_ms)
            label=$([ "$bin" = "$program" ] && echo now || echo before)
            say "SIGTERM in choice ${case:0:1}, 5 GiB file ($label)" "status $st after $(($t1 - $t0 - 1000)) ms; CPU before the signal $cpu"
        done
    done
}

section_descriptors() {
    echo "== Standard descriptors, output gone, two consoles, missing COM1 file"
    fresh
    for i in $(seq 240); do frame; done >traffic.txt
    for bin in "$program" ${before:+"$before"}; do
        label=$([ "$bin" = "$program" ] && echo now || echo before)
        timeout 60 "$bin" --com1 file:traffic.txt --com2 none <&- >out 2>err
        st=$?
        say "--com1 file:traffic.txt <&- ($label)" "status $st; $(grep -ac 'Selection commande' out) menus printed"
    done
    for bin in "$program" ${before:+"$before"}; do
        label=$([ "$bin" = "$program" ] && echo now || echo before)
        { printf '4\n'; sleep 3; printf '\n200\n'; } | timeout 20 "$bin" --com1 demo --com2 none 2>err | head -1 >/dev/null
        st=${PIPESTATUS[1]}
        say "choice 4 | head -1 ($label)" "status $st"
    done
    for bin in "$program" ${before:+"$before"}; do
        label=$([ "$bin" = "$program" ] && echo now || echo before)
        fresh
        mkdir second
        start "$bin" --com1 demo --com2 none
        first=$pid
        keys '4\n'
        wait_size File.log 2000 20
        (cd "$work/case" && { printf '4\n'; sleep 3; printf '\n200\n'; } | "$bin" --com1 demo --com2 none >second/out 2>second/err)
        keys '\n200\n'
        finish 10
        lines=$(grep -c . File.log)
        whole=$(grep -c '^\*[0-9A-F]*;$' File.log)
        say "two consoles in live mode, one folder ($label)" "second: $(grep -ac 'erreur ouverture out' second/out)x erreur ouverture out, '$(sed 's/^modes-console: //' second/err | grep -a 'in use' | head -1)'; File.log $whole of $lines lines whole frames"
    done
    for bin in "$program" ${before:+"$before"}; do
        label=$([ "$bin" = "$program" ] && echo now || echo before)
        fresh
        printf '200\n' | timeout 10 "$bin" --com1 "file:$work/case/nonexistent" --com2 none >out 2>err
        st=$?
        say "--com1 file:nonexistent ($label)" "status $st; $([ -e nonexistent ] && echo created || echo 'not created'); $(head -1 err | sed 's/^modes-console: //; s#'"$work"'/case/##')"
    done
}

section_cpu() {
    echo "== Processor use in fault states (10 s each, nothing arriving)"
    fresh
    start "$program" --com1 none --com2 none
    wait_for out "choix" 10
    say "at the menu" "$(cpu_over 10)"
    keys '4\n'
    sleep 2
    say "live mode, nothing on COM1" "$(cpu_over 10)"
    finish 10

    fresh
    start "$program" --com1 tcp:127.0.0.1:1 --com2 none
    keys '4\n'
    sleep 2
    say "live mode, COM1 TCP server refusing" "$(cpu_over 10); $(grep -ac 'cannot connect' err) report"
    finish 10

    fresh
    start "$program" --com1 pty --com2 pty
    wait_for err "COM2 pty" 10
    com1=$(pty_of 1)
    com2=$(pty_of 2)
    exec 6<>"$com1" 7<>"$com2"
    keys '4\n'
    sleep 2
    printf '\023' >&7
    for i in $(seq 100); do frame; done >&6
    sleep 2
    say "live mode, COM2 held by XOFF, sentences queued" "$(cpu_over 10)"
    exec 6>&-
    sleep 1
    say "live mode, COM1's pty peer gone" "$(cpu_over 10); $(grep -ac 'closed by its peer' err) report"
    keys '\n'
    sleep 1
    head -c 5000 /dev/zero | tr '\0' x >send.txt
    keys '1\nsend.txt\n'
    # The port opens a second in, its hold starting afresh: XOFF once sending has begun.
    sleep 1.5
    printf '\023' >&7
    sleep 2
    say "choice 1 waiting on the XOFF hold" "$(cpu_over 10)"
    keys '\n200\n'
    finish 20
    say "  ... a key ends it" "status $st; $(errline 'sending stopped'); $(errline 'closed while held')"
    exec 7>&-

    fresh
    ln -s /dev/full File.log
    start "$program" --com1 demo --com2 none
    keys '4\n'
    sleep 2
    say "live mode, File.log on /dev/full, demo traffic" "$(cpu_over 10) (decoding 100 frames/s included)"
    keys '\n200\n'
    finish 10
    fresh
    start "$program" --com1 demo --com2 none
    keys '4\n'
    sleep 2
    say "live mode, demo traffic, nothing wrong" "$(cpu_over 10) (for comparison)"
    keys '\n200\n'
    finish 10
}

fds_of() { ls "/proc/$1/fd" 2>/dev/null | wc -l; }
port_said() { sed -n "s/.*$1 on [^ ]*:\([0-9]*\).*/\1/p" err | head -1; }
# connect_close PORT N [GAP_S]: N clients that connect and close at once.
connect_close() {
    python3 - "$1" "$2" "${3:-0}" <<'EOF'
import socket, sys, time
for _ in range(int(sys.argv[2])):
    s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
    s.close()
    time.sleep(float(sys.argv[3]))
EOF
}
# http PORT CASE: one of the page's hostile clients, printing what it saw.
http() {
    python3 - "$1" "$2" <<'EOF'
import socket, sys, time
port, case = int(sys.argv[1]), sys.argv[2]
def conn():
    return socket.create_connection(("127.0.0.1", port), timeout=20)
def answer(s, want=1):
    got = b""
    try:
        while got.count(b"HTTP/1.1 ") < want or not got.endswith(b"\n"):
            d = s.recv(65536)
            if not d: break
            got += d
    except socket.timeout:
        pass
    return got
if case == "slow":
    slow = [conn() for _ in range(50)]
    req = b"GET / HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"a" * 100
    for i in range(3):
        for s in slow: s.send(req[i:i + 1])
        time.sleep(1)
    t0 = time.time()
    s = conn()
    s.send(b"GET /data/aircraft.json HTTP/1.1\r\nHost: x\r\n\r\n")
    got = answer(s)
    status = got.split(b"\r\n")[0].decode() if got else "no answer"
    print("%s after %.0f ms with 50 slow clients" % (status, (time.time() - t0) * 1000))
elif case == "post":
    s = conn()
    s.send(b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 500000000\r\n\r\n")
    s.settimeout(2)
    got = answer(s)
    sent = 0
    if not got:
        s.settimeout(20)
        block = b"x" * 1048576
        try:
            while sent < 500000000:
                s.sendall(block); sent += len(block)
        except OSError:
            pass
        s.settimeout(10)
        got = answer(s)
    status = got.split(b"\r\n")[0].decode() if got else "no answer"
    print("%s, %d MB of the body sent first" % (status, sent // 1000000))
elif case == "pipelined":
    s = conn()
    t0 = time.time()
    s.send(b"GET /data/aircraft.json HTTP/1.1\r\nHost: x\r\n\r\n" * 2)
    got = answer(s, 2)
    print("%d answers to 2 pipelined GETs in %.0f ms" % (got.count(b"HTTP/1.1 200"), (time.time() - t0) * 1000))
EOF
}

section_hostile() {
    echo "== Hostile clients and a sky left alone"
    for bin in "$program" ${before:+"$before"}; do
        label=$([ "$bin" = "$program" ] && echo now || echo before)
        fresh
        start "$bin" --live --com1 none --com2 none --raw-out 0
        wait_for err "raw feed on" 10
        port=$(port_said "raw feed")
        sleep 0.5
        f0=$(fds_of "$pid")
        connect_close "$port" 300
        sleep 1
        say "300 connect-and-close, quiet raw feed ($label)" "descriptors $f0 before, $(fds_of "$pid") 1 s after"
        kill -TERM "$pid"
        finish 10
    done
    for bin in "$program" ${before:+"$before"}; do
        label=$([ "$bin" = "$program" ] && echo now || echo before)
        fresh
        com1port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
        rm -f in
        mkfifo in
        (ulimit -n 64 && exec "$bin" --live --com1 "listen:$com1port" --com2 none --raw-out 0 <in >out 2>err) &
        pid=$!
        exec 5>in
        wait_for err "raw feed on" 10
        port=$(port_said "raw feed")
        # 80 clients held open: the feed reaches the limit.
        python3 - "$port" <<'EOF' &
import socket, sys, time
held = []
for _ in range(80):
    try:
        held.append(socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=2))
    except OSError:
        pass
time.sleep(12)
EOF
        holder=$!
        sleep 2
        cpu=$(cpu_over 3)
        # 3 s of frames into COM1's listen: endpoint meanwhile.
        python3 - "$com1port" <<'EOF' &
import socket, sys, time
for _ in range(30):
    try:
        s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=2); break
    except OSError:
        time.sleep(0.1)
for _ in range(300):
    s.send(b"*8D4840D6202CC371C32CE0576098;\n"); time.sleep(0.01)
time.sleep(8)
EOF
        sender=$!
        wait "$holder" 2>/dev/null
        sleep 2
        kill -TERM "$pid"
        finish 10
        kill "$sender" 2>/dev/null; wait "$sender" 2>/dev/null
        say "ulimit -n 64, 80 feed clients, 300 frames on COM1 ($label)" "$cpu; $(grep -ac 'Taille bits' out) of 300 decoded; $(errline 'refusing' | cut -c1-40); $(errline 'cannot accept' | cut -c1-50); $(errline 'live ended' | sed 's/.*lost: \([0-9]*\) COM1.*/lost: \1 COM1 bytes/')"
    done
    for case in slow post pipelined; do
        for bin in "$program" ${before:+"$before"}; do
            label=$([ "$bin" = "$program" ] && echo now || echo before)
            fresh
            start "$bin" --live --com1 none --com2 none --http 0
            wait_for err "map page on" 10
            port=$(sed -n 's/.*map page on http:\/\/[^:]*:\([0-9]*\).*/\1/p' err | head -1)
            res=$(timeout 90 bash -c "$(declare -f http); http $port $case")
            say "page: $case ($label)" "$res; peak RSS $(awk '/VmHWM/{print $2}' /proc/$pid/status) KiB"
            kill -TERM "$pid"
            finish 10
        done
    done
    for bin in "$program" ${before:+"$before"}; do
        label=$([ "$bin" = "$program" ] && echo now || echo before)
        fresh
        start "$bin" --live --com1 none --com2 none --http 0
        wait_for err "map page on" 10
        url=$(sed -n 's/.*map page on \(http:[^ ]*\)$/\1/p' err | head -1)data/aircraft.json
        t=$(curl -s -o /dev/null -o /dev/null -o /dev/null -o /dev/null -w '%{time_total} ' "$url" "$url" "$url" "$url")
        say "page: 4 GETs on one kept-alive connection ($label)" "time_total $t s"
        kill -TERM "$pid"
        finish 10
    done
    for bin in "$program" ${before:+"$before"}; do
        label=$([ "$bin" = "$program" ] && echo now || echo before)
        fresh
        mkdir json
        start "$bin" --live --com1 pty --com2 none --ttl 2 --json json
        wait_for err "COM1 pty" 10
        exec 6<>"$(pty_of 1)"
        sleep 1.5
        printf '*8D4840D6202CC371C32CE0576098;\n*8D4840D6202CC371C32CE0576098;\n' >&6
        wait_for json/aircraft.json '"hex"' 10
        sleep 6
        say "--ttl 2, 6 s after the last frame ($label)" "$(grep -o '"hex"' json/aircraft.json | wc -l) aircraft in aircraft.json"
        exec 6>&-
        kill -TERM "$pid"
        finish 10
    done
    for bin in "$program" ${before:+"$before"}; do
        label=$([ "$bin" = "$program" ] && echo now || echo before)
        fresh
        start "$bin" --live --com2 none
        wait_size File.log 1000 10
        mv File.log File.log.1
        mkdir File.log
        kill -HUP "$pid"
        sleep 3
        rmdir File.log
        kill -HUP "$pid"
        sleep 1
        kill -TERM "$pid"
        finish 10
        say "File.log a folder at SIGHUP for 3 s ($label)" "$(errline 'could not be written' || true)"
    done
    decode=$(dirname "$program")/modes-decode
    before_decode=${before:+$(dirname "$before")/modes-decode}
    fresh
    for i in $(seq 20000); do printf '*8D4840D6202CC371C32CE0576098;\n*5D4840D6A1B2C3;\n'; done >frames.txt
    gzip -c frames.txt >frames.gz
    zstd -q -c frames.txt >frames.zst
    python3 - <<'EOF'
for name, at in (("frames.gz", -8), ("frames.zst", -2)):
    b = bytearray(open(name, "rb").read()); b[at] ^= 0x55
    open("bad-" + name, "wb").write(b)
EOF
    for f in bad-frames.gz bad-frames.zst; do
        for bin in "$decode" ${before_decode:+"$before_decode"}; do
            label=$([ "$bin" = "$decode" ] && echo now || echo before)
            "$bin" "$f" >rows.csv 2>err
            st=$?
            say "modes-decode, $f: checksum changed ($label)" "status $st; $(($(wc -l <rows.csv) - 1)) of 20000 rows; $(sed 's/^modes-decode: //' err | head -1)"
        done
    done
    for bin in "$program" ${before:+"$before"}; do
        label=$([ "$bin" = "$program" ] && echo now || echo before)
        fresh
        mkdir File.log
        timeout 10 "$bin" --live --com1 none --com2 none >out 2>err </dev/null
        st=$?
        say "--live, File.log a folder ($label)" "status $st; $(head -1 err | sed 's/^modes-console: //')"
        rmdir File.log
        start "$bin" --live --com2 none
        first=$pid
        wait_size File.log 100 10
        timeout 10 "$bin" --live --com1 none --com2 none >second-out 2>second-err </dev/null
        st=$?
        say "--live, File.log held by another console ($label)" "status $st; $(head -1 second-err | sed 's/^modes-console: //')"
        kill -TERM "$first"
        finish 10
    done
}

section_soak() {
    local soak=${SOAK_S:-1800}
    echo "== A client connecting and closing every 100 ms on a quiet feed, $soak s"
    fresh
    start "$program" --live --com1 none --com2 none --raw-out 0 --sbs-out 0 --beast-out 0
    wait_for err "Beast feed on" 10
    sleep 0.5
    f0=$(fds_of "$pid")
    local clients=()
    for feed in "raw feed" "SBS feed" "Beast feed"; do
        connect_close "$(port_said "$feed")" $((soak * 10)) 0.1 &
        clients+=($!)
    done
    wait "${clients[@]}"
    sleep 1
    say "${soak} s of connect-and-close, three feeds" "descriptors $f0 before, $(fds_of "$pid") after; peak RSS $(awk '/VmHWM/{print $2}' /proc/$pid/status) KiB"
    kill -TERM "$pid"
    finish 10
    say "  ... the end" "status $st; $(errline 'live ended')"
}

for section in ${SECTIONS:-files com1 large names signals descriptors cpu hostile}; do
    "section_$section"
done
