#!/bin/sh
# Makes the served bytes of the sample from their UTF-8 sources in src/:
#   src/site/  -> site/      pages as the sample server sends them: a page that declares
#                            EUC-JP in its META tag becomes EUC-JP with LF line ends, every
#                            other page Shift-JIS (CP932) with CR LF; the pages named in
#                            GZIPPED are stored gzip-compressed as <name>.gz only (the
#                            server sends them with Content-Encoding: gzip)
#   src/libs/  -> libs/      the site script in CP932 with CR LF
#   src/expected/ -> expected/  the viewer files the sample pages turn into, in CP932 with
#                            CR LF and no line end after the last line
# Needs iconv, gzip and GNU head. Run it after changing anything in src/.
set -e
cd "$(dirname "$0")"

GZIPPED="tt/kogen_minato.html"

sjis_crlf() { sed 's/$/\r/' "$1" | iconv -f UTF-8 -t CP932; }
euc_lf() { iconv -f UTF-8 -t EUC-JP "$1"; }

rm -rf site libs expected
mkdir -p site libs expected

(cd src/site && find . -type f | sort) | while read -r f; do
    f=${f#./}
    mkdir -p "site/$(dirname "$f")"
    if grep -qi 'charset=EUC-JP' "src/site/$f"; then
        bytes() { euc_lf "src/site/$f"; }
    else
        bytes() { sjis_crlf "src/site/$f"; }
    fi
    case " $GZIPPED " in
    *" $f "*) bytes | gzip -9 -n > "site/$f.gz" ;;
    *) bytes > "site/$f" ;;
    esac
done

for f in src/libs/*.pss; do
    sjis_crlf "$f" > "libs/$(basename "$f")"
done

for f in src/expected/*.tbl; do
    [ -e "$f" ] || continue
    sjis_crlf "$f" | head -c -2 > "expected/$(basename "$f")"
done
