#!/usr/bin/env bash
# Checks the program as a desktop installs it, in one of two ways:
#   check_package.sh tree BUILD_DIR SOURCE_DIR   cmake --install into a DESTDIR
#   check_package.sh deb  BUILD_DIR SOURCE_DIR   the Debian package made by CPack, checked by lintian, unpacked
# Either way the installed files are validated with desktop-file-validate and appstreamcli, and the
# installed program is started headless on a new register: it must create the register and give it the
# installed help text.
set -euo pipefail
mode=$1 build=$(realpath "$2") source=$(realpath "$3")
app_id=ru.agenstvo.Register
work=$(mktemp -d)
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill -KILL "$program_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The files a desktop needs, where a freedesktop desktop looks for them, under ROOT/usr.
check_files() {
  local usr=$1/usr
  [ -x "$usr/bin/agenstvo" ] || fail "no program $usr/bin/agenstvo"
  if readelf -d "$usr/bin/agenstvo" | grep -Eq 'RPATH|RUNPATH'; then
    fail "the installed program keeps a library search path"
  fi
  for f in share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
           share/icons/hicolor/scalable/apps/$app_id.svg share/agenstvo/read.me \
           share/man/man1/agenstvo.1.gz share/man/ru/man1/agenstvo.1.gz \
           share/doc/agenstvo/copyright share/doc/agenstvo/changelog.gz; do
    [ -s "$usr/$f" ] || fail "missing or empty: $f"
  done
  for size in 16 22 24 32 48 64 128 256; do
    local png=$usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
    [ -s "$png" ] || fail "no ${size}x${size} icon"
    # A PNG's width and height are the big-endian words at bytes 16 and 20.
    local dims
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
    [ "$dims" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dims"
  done
  cmp -s "$usr/share/agenstvo/read.me" "$source/data/read.me" || fail "the installed read.me is not data/read.me"
  desktop-file-validate "$usr/share/applications/$app_id.desktop" || fail "desktop-file-validate"
  grep -qx 'Name\[ru\]=Агенство недвижимости' "$usr/share/applications/$app_id.desktop" || fail "no Russian name"
  grep -qx "Exec=agenstvo" "$usr/share/applications/$app_id.desktop" || fail "the desktop entry starts another program"
  grep -qx "Icon=$app_id" "$usr/share/applications/$app_id.desktop" || fail "the desktop entry names another icon"
  appstreamcli validate --no-net --explain "$usr/share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli validate"
  # The tree as a whole: the metainfo's launchable is the installed desktop entry.
  appstreamcli validate-tree --no-net "$1" || fail "appstreamcli validate-tree"
}

# Starts ROOT's program headless on a new register, waits until the register and its read.me are made,
# checks them against ROOT's installed help text, then ends the program.
run_installed() {
  local usr=$1/usr register=$work/register-$2 home=$work/home-$2
  mkdir -p "$home"
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
    AGENSTVOVIVAZU=$register QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 "$usr/bin/agenstvo" \
    >"$work/program-$2.log" 2>&1 &
  program_pid=$!
  local waited=0
  until [ -f "$register/read.me" ]; do
    kill -0 "$program_pid" 2>/dev/null || { cat "$work/program-$2.log" >&2; fail "the program ended early"; }
    [ "$waited" -lt 600 ] || { cat "$work/program-$2.log" >&2; fail "no register with a read.me in 60 s"; }
    sleep 0.1
    waited=$((waited + 1))
  done
  # The copy is renamed into place whole; a moment more covers a copy written in place.
  for waited in 1 2 3 4 5 6 7 8 9 10; do
    cmp -s "$register/read.me" "$usr/share/agenstvo/read.me" && break
    sleep 0.1
  done
  cmp -s "$register/read.me" "$usr/share/agenstvo/read.me" || fail "the new register's read.me is not the installed one"
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended after making the register"
  kill -TERM "$program_pid"
  for waited in 1 2 3 4 5 6 7 8 9 10; do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.5
  done
  kill -0 "$program_pid" 2>/dev/null && fail "the program did not end on SIGTERM"
  wait "$program_pid" || true
  program_pid=
  [ "$(sqlite3 "$register/agenstvo.sqlite" 'PRAGMA integrity_check')" = ok ] || fail "the new register is damaged"
  local tables
  tables=$(sqlite3 "$register/agenstvo.sqlite" "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master
                   WHERE type = 'table' AND name IN ('Agenstvo', 'TempSelect', 'stat') ORDER BY name)")
  [ "$tables" = "Agenstvo TempSelect stat" ] || fail "the new register has the tables '$tables'"
}

case $mode in
tree)
  root=$work/root
  DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" ||
    { cat "$work/install.log"; fail "cmake --install"; }
  check_files "$root"
  run_installed "$root" shipped
  # The program gives a new register the installed help text, not the copy built into it.
  echo "Справка этой установки." | iconv -f UTF-8 -t WINDOWS-1251 >>"$root/usr/share/agenstvo/read.me"
  run_installed "$root" edited
  ! cmp -s "$work/register-edited/read.me" "$source/data/read.me" || fail "the new register got the built-in read.me"
  ;;
deb)
  cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" ||
    { cat "$work/cpack.log"; fail "cpack"; }
  debs=("$work"/package/agenstvo_*.deb)
  [ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single package: ${debs[*]}"
  deb=${debs[0]}
  depends=$(dpkg-deb --field "$deb" Depends)
  echo "Depends: $depends"
  # Worked out from the linked libraries, plus the SQLite driver that Qt SQL loads at run time.
  for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6sql6 libqt6printsupport6 \
                 libsqlite3-0 libqt6sql6-sqlite; do
    [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] || fail "Depends lacks $package"
  done
  # Clean as Debian's archive wants it: no error and no warning (the rest is shown).
  lintian --fail-on error,warning --display-level '>=pedantic' --info --tag-display-limit 0 "$deb" || fail "lintian"
  dpkg-deb -x "$deb" "$work/unpacked"
  check_files "$work/unpacked"
  run_installed "$work/unpacked" package
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
echo "PASS: $mode"
