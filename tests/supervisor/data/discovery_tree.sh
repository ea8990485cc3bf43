#!/bin/sh
# Builds the source and target trees of the input discovery test under $1:
# $1/src holds RAW inputs at the root, in Zip7, in Zip7/Zip7 and in another
# subfolder, and $1/out the outputs of some of them (LAS and CSV, DATA_TYPE 0).
set -eu
root=$1
src=$root/src
out=$root/out
mkdir -p "$src/Zip7/Zip7" "$src/old" "$src/x.raw" "$out/Zip7"

raw() { printf 'RAW header' > "$1"; }
# An output of an input, marked with the input as the run marks it.
made() {
    : > "$1"
    python3 -c 'import os, sys; st = os.stat(sys.argv[2]); os.setxattr(sys.argv[1], "user.brinemap.input", ("%s\n%d %d" % (sys.argv[2], st.st_size, st.st_mtime_ns)).encode())' "$1" "$2"
}

# Root: a.raw has no outputs, only the trap names of ab.raw's; ab.raw is done.
raw "$src/a.raw"
raw "$src/ab.raw"
made "$out/ab.csv" "$src/ab.raw"
made "$out/ab.las" "$src/ab.raw"
raw "$src/b.raw"
# Only one of m.raw's two outputs exists.
raw "$src/m.raw"
made "$out/m.csv" "$src/m.raw"
# Not inputs: the extension in the wrong case, not at the end, or a folder.
raw "$src/c.RAW"
raw "$src/d.raw.bak"
raw "$src/x.raw/e.raw"
# Other subfolders are not searched.
raw "$src/old/f.raw"

# Zip7: g.raw waits, h.raw is done (its outputs mirror the Zip7 folder).
raw "$src/Zip7/g.raw"
raw "$src/Zip7/h.raw"
made "$out/Zip7/h.csv" "$src/Zip7/h.raw"
made "$out/Zip7/h.las" "$src/Zip7/h.raw"
# Zip7/Zip7: i.raw waits; a link named Zip7 leads back up (never entered).
raw "$src/Zip7/Zip7/i.raw"
ln -s ../.. "$src/Zip7/Zip7/Zip7"
ln -s .. "$out/Zip7/Zip7"

# Transfer candidates in the target: a whole archive and a partial one.
: > "$out/Zip7/j.7z"
: > "$out/Zip7/k.7z.part"
