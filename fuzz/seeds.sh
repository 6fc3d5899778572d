#!/bin/sh
# Writes the seed inputs of the fuzz targets named under DIR/<target>/: the
# sample sites, and files at the readers' limits (lines past 255 characters,
# or 4096 in a database, 32 767 and 32 768 entries, end-of-file marks), which
# random mutation would take long to grow on its own.
# Usage: fuzz/seeds.sh SOURCE_DIR DIR TARGET...
set -eu
source_dir=$1
dir=$2
shift 2

# n copies of a text.
repeat() { yes "$1" | head -n "$2" | tr -d '\n'; }

site_seeds() {
    sites=$1
    cp "$source_dir"/examples/*.XMT "$source_dir"/examples/*.RCV "$sites"/
    printf '146.52\r\n' >"$sites/one"
    printf '"Hill, north",146.52,"x"\r\n  451.0125\r\n\r\n' >"$sites/quoted"
    printf '1.5E+300\r\n-2D-5\r\n.000015\r\n1e400\r\n-0\r\n' >"$sites/exponents"
    printf '146.52\r451.0\n\n162.475' >"$sites/mixed-ends"
    { repeat 1 255; printf '\r\n'; repeat 2 256; printf '\r\n'; repeat 3 600; } >"$sites/long-lines"
    { repeat '"' 1; repeat x 300; printf '",146.5\r\n'; } >"$sites/long-quoted"
    repeat '1,' 32767 >"$sites/entries-32767"
    repeat ',' 32768 >"$sites/entries-32768"
    # Blank lines parted by lone CRs: a run of LFs ends a single line.
    head -c 32767 /dev/zero | tr '\0' '\r' >"$sites/blank-lines-32767"
    head -c 32768 /dev/zero | tr '\0' '\r' >"$sites/blank-lines-32768"
    yes 1 | head -n 32767 >"$sites/values-32767"
    yes 1 | head -n 32768 >"$sites/values-32768"
    yes 146.52 | head -n 9000 >"$sites/values-long"
    printf '146.52\r\n\032' >"$sites/mark-at-end"
    printf '146.52\r\n\032\r\n \t\032' >"$sites/mark-then-blanks"
    printf '146.52\r\n\032451.0\r\n' >"$sites/mark-then-text"
    { printf '146.52\r\n\032'; repeat ' ' 300; } >"$sites/mark-far-from-end"
    printf '15\0002.0500\r\n154,25\r\n' >"$sites/nul-and-comma"
    printf '146.52' >"$sites/no-line-end"
    printf '146.52\r' >"$sites/lone-cr"
    printf 'old report\r\n\f' >"$sites/page-end"
}

# The same as texts in memory, and transmitters and receivers NUL-parted.
text_seeds() {
    texts=$1
    site_seeds "$texts"
    for site in HILLTOP TOWER; do
      { cat "$source_dir/examples/$site.XMT"; printf '\0'; cat "$source_dir/examples/$site.RCV"; } >"$texts/$site"
    done
    { repeat '1,' 32767; printf '\0'; yes 2 | head -n 15000; } >"$texts/both-large"
}

color_seeds() {
    colors=$1
    printf ' 7            0 \r\n 0            7 \r\n 7            0 \r\n' >"$colors/defaults"
    printf '15,1\r\n0,3\r\n14,4\r\n' >"$colors/commas"
    printf '1 2 3 4 5 6' >"$colors/one-line"
    printf '7,0\r\n0,7\r\n' >"$colors/five-short"
    printf '1.2345678901234567 9.87654321098765432E-5\r\n1e400 -1e400\r\n4.9E-324 2.5\r\n' >"$colors/extremes"
    printf '\t7\t,\t0\r\n"0",7\r\n7,0\032 1 1' >"$colors/odd-marks"
}

key_seeds() {
    keys=$1
    printf '\033[21~\033OP\033[A\033OA\033[1;5A\033[[A\033Op\033OM' >"$keys/sequences"
    printf '\033\033x\033[\033O' >"$keys/escapes"
    printf 'a\r\n\177\303\251\342\226\222\360\237\230\200\200\377' >"$keys/characters"
    { printf '\033['; repeat 1 100; printf 'x\033['; repeat '$' 60; printf '~'; } >"$keys/overlong"
}

# Sites of the engine's target (fuzz/engine_fuzz.cpp says how its bytes
# read): on either path, on edges and amid windows, up to 8 transmitters.
engine_seeds() {
    sites=$1
    printf '\000\002\022\001\001\200\000\000\002\000\100\000\041\000\000\042\000' >"$sites/hilltop-like"
    printf '\004\001\043\020\047\310\013\377\000\160\027\001\002\003\004\005\006\007\010\011' >"$sites/five-decimals"
    printf '\010\005\166\001\000\002\000\003\000\004\000\005\000\006\000\007\000\010\000\360\377\377\000\001\002' >"$sites/eleven-decimals"
    printf '\002\006\377' >"$sites/no-entries"
}

# Channel names of the writers' targets (fuzz/namedsite.h says how their
# bytes read): markup, quotes, bidi controls, bytes that are not UTF-8,
# and names on either side of the lengths that are cut.
name_seeds() {
    names=$1
    printf '\000A\000B\000C\000D\000E\000F' >"$names/plain"
    printf '\001<script>alert(1)</script>\000<img src=x onerror=alert(2)>\000"q" & \047a\047\000]]><!--\000</td></tr></table>\000<svg><title>x' >"$names/markup"
    printf '\002\342\200\256abc\342\200\254\000\377\376\300\257\000\355\240\200\000\001\033[1m\000\303\251\360\237\223\241\000\r\n\t' >"$names/bytes"
    { printf '\003'; repeat '<' 39; printf '\000'; repeat '&' 40; printf '\000'; repeat '"' 199; printf '\000'; repeat "$(printf '\303\251')" 200; printf '\000'; repeat x 3000; } >"$names/lengths"
}

# Channel databases: the sample, quoted names across lines, a byte order
# mark, the level columns, end-of-file marks, lines past 4096 characters
# and tables at 32 767 and 32 768 entries.
channel_seeds() {
    dbs=$1
    cp "$source_dir"/examples/*.csv "$dbs"/
    printf 'name,tx_mhz,rx_mhz,tx_bandwidth_khz,rx_bandwidth_khz\r\nA,151.025,,16,\r\nB,152.05,150,,12.5\r\n' >"$dbs/plain"
    printf '\357\273\277Name , RX_MHZ,tx_mhz\r\n"Fire, ""North""\r\nRPT", 150 ,"151.025"\r\nTaxi,,152.05\r\n\r\n' >"$dbs/quoted"
    printf 'name,tx_mhz,rx_mhz,tx_power_dbm,tx_power_w,rx_iip3_dbm,rx_iip2_dbm,rx_threshold_dbm\nA,151,,40,,,,\nB,,150,,,-10,35,-107\nC,152,,,20,,,\n' >"$dbs/levels"
    printf 'name,tx_mhz,rx_mhz\nA,151,\nB,,150\n\032' >"$dbs/mark-at-end"
    printf 'name,tx_mhz,rx_mhz\nA,151,\nB,,150\n\032C,152,\n' >"$dbs/mark-then-text"
    { printf 'name,tx_mhz,rx_mhz\nA,151,\n"'; repeat x 4100; printf '",,150\n'; } >"$dbs/long-line"
    { printf 'name,tx_mhz,rx_mhz\nA,151,\n"'; repeat x 4090; printf '",,150\n'; } >"$dbs/line-at-limit"
    { printf 'name,tx_mhz\n'; yes ',1' | head -n 32767; } >"$dbs/entries-32767"
    { printf 'name,rx_mhz\n'; yes ',1' | head -n 32768; } >"$dbs/entries-32768"
}

isolation_seeds() {
    pairs=$1
    printf 'tx_name,rx_name,isolation_db\r\nA,C,70\r\nB,C,30.5\r\n' >"$pairs/plain"
    printf 'TX_NAME , rx_name,"isolation_db"\n"T, 1",R1,0\n' >"$pairs/quoted"
    printf 'tx_name,rx_name,isolation_db\nA,C,70\n\032\r\n \032' >"$pairs/mark-at-end"
    printf 'tx_name,rx_name,isolation_db\nA,C,70\n\032B,C,1\n' >"$pairs/mark-then-text"
    printf 'tx_name,rx_name,isolation_db\nA,C,-1\nA,C,1e400\n' >"$pairs/figures"
    { printf 'tx_name,rx_name,isolation_db\nA,'; repeat C 4100; printf ',70\n'; } >"$pairs/long-line"
}

for target in "$@"; do
    rm -rf "${dir:?}/$target"
    mkdir -p "$dir/$target"
    case $target in
        sitefiles) site_seeds "$dir/$target" ;;
        sitetexts) text_seeds "$dir/$target" ;;
        colors) color_seeds "$dir/$target" ;;
        keydecode) key_seeds "$dir/$target" ;;
        engine) engine_seeds "$dir/$target" ;;
        studypage | picture) name_seeds "$dir/$target" ;;
        channels) channel_seeds "$dir/$target" ;;
        isolation) isolation_seeds "$dir/$target" ;;
        *) echo "seeds.sh: no target $target" >&2; exit 2 ;;
    esac
done
