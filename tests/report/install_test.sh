#!/bin/sh
# An installed tree works on its own: `cmake --install` into a fresh prefix, then the installed
# qvreport, run from another directory, finds its libraries, the driver, MAPI and its templates;
# the man pages and the bash completion are in place.
# usage: install_test.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "install test: $*" >&2; exit 1; }

for f in bin/qvreport bin/qvstore lib/libqvwin.so lib/libmapi32.so lib/libqvmapi.so \
         lib/libqvpe32.so share/qv/templates/Template.rpt share/man/man1/qvreport.1 \
         share/man/man1/qvstore.1 share/bash-completion/completions/qvreport \
         share/bash-completion/completions/qvstore; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
# The run path is relative, so that the tree can be moved; the build's is not used.
readelf -d "$prefix/bin/qvreport" | grep -q 'R.*PATH.*\$ORIGIN/\.\./lib' || fail "no relative run path"
readelf -d "$prefix/bin/qvreport" | grep -q "$build" && fail "the run path names the build tree"

# A moved tree, run from elsewhere, with a home of its own.
mv "$prefix" "$work/moved"
cd "$work"
export QV_HOME="$work/home"
unset QV_TEMPLATE_DIR LD_LIBRARY_PATH || true
"$work/moved/bin/qvreport" --version | grep -q '^qvreport ' || fail "--version"
inbox=$("$work/moved/bin/qvreport" tables | grep -m1 '@Inbox$') || fail "tables"
"$work/moved/bin/qvreport" query --table "$inbox" --fields Subject --count --yes | grep -q '^[0-9]' \
  || fail "query"
"$work/moved/bin/qvreport" new --table "$inbox" --fields From,Subject -o "$work/r.rpt" 2>/dev/null \
  || fail "new cannot find its template"
"$work/moved/bin/qvreport" run "$work/r.rpt" --format csv --yes | head -1 | grep -q '^From,Subject' \
  || fail "run"
"$work/moved/bin/qvstore" ls >/dev/null || fail "qvstore"
man -l "$work/moved/share/man/man1/qvreport.1" 2>/dev/null | grep -q 'qvreport - reports' \
  || grep -q '^qvreport \\- reports' "$work/moved/share/man/man1/qvreport.1" || fail "man page"
# The completion offers the commands and a command's options.
out=$(bash -c ". '$work/moved/share/bash-completion/completions/qvreport'
  PATH='$work/moved/bin':\$PATH
  COMP_WORDS=(qvreport qu); COMP_CWORD=1; _qv_complete qvreport; echo \${COMPREPLY[*]}
  COMP_WORDS=(qvreport query --li); COMP_CWORD=2; _qv_complete qvreport; echo \${COMPREPLY[*]}")
echo "$out" | grep -q '^query$' || fail "completion of commands: $out"
echo "$out" | grep -q -- '--limit --link' || fail "completion of options: $out"
echo "install test: ok"
