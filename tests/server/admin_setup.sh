#!/usr/bin/env bash
# Follows the README's steps for the office's administrator as they are written there, on the throwaway
# cluster pg_virtualenv started, then checks what the section promises: the operator is no superuser and
# owns nothing, yet reads, writes and copies the register, also a table made later; ~/.pgpass is ignored
# unless its mode is 0600; service= works as a key of its own and inside connection=; the server takes the
# connections step 7 sets, and an operator's connection over her limit is refused with the reason.
# Usage: admin_setup.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }

if ! psql -Atc 'SELECT 1' >/dev/null 2>&1; then
  if [ -z "${PGHOST:-}${PGHOSTADDR:-}${PGPORT:-}${PGSERVICE:-}${PGDATABASE:-}${PGUSER:-}" ]; then
    echo "SKIP: no PostgreSQL server (no PG* settings): run inside pg_virtualenv, e.g." \
         "pg_virtualenv ctest --test-dir build -L server"
    exit 77
  fi
  fail "the server the PG* settings name does not answer: $(psql -Atc 'SELECT 1' 2>&1 || true)"
fi
# It makes roles and a database and restarts the server: a throwaway cluster only.
cluster=$(psql -Atc 'SHOW cluster_name')
if [ "${cluster#*/}" != regress ] || ! pg_ctlcluster "${cluster%/*}" regress status >/dev/null 2>&1; then
  echo "SKIP: the server the PG* settings name is not a throwaway cluster of pg_virtualenv ($cluster)"
  exit 77
fi
port=$(psql -Atc 'SHOW port')

# What stands for the README's names here: the machine's own address for the server and for the office's
# network, the cluster's port, the build tree's benchmark, and small registers for it.
addr=$(hostname -I 2>/dev/null | tr ' ' '\n' | grep -m1 -E '^[0-9]+(\.[0-9]+){3}$' || true)
[ -n "$addr" ] || addr=127.0.0.1
work=$(mktemp -d)
hba=$(psql -Atc 'SHOW hba_file')
cp "$hba" "$work/pg_hba.conf.before"
cleanup() {
  cp "$work/pg_hba.conf.before" "$hba"
  psql -qc 'ALTER SYSTEM RESET listen_addresses' >/dev/null 2>&1 || true
  psql -qc 'ALTER SYSTEM RESET max_connections' >/dev/null 2>&1 || true
  pg_ctlcluster "${cluster%/*}" regress restart >/dev/null 2>&1 || true
  psql -qc 'DROP DATABASE IF EXISTS agenstvo' >/dev/null 2>&1 || true
  psql -qc 'DROP ROLE IF EXISTS ivanova, agenstvo_operators, agenstvo_owner' >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

step() {
  local text
  text=$(awk -v name="$1" '
    $0 == "<!-- admin-step " name " -->" { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$source/README.md")
  [ -n "$text" ] || fail "the README has no step $1"
  printf '%s\n' "$text" | sed -e "s#192\.168\.1\.0/24#$addr/32#g" -e "s/srv\.office/$addr/g" -e "s/5432/$port/g" \
    -e "s#build/bench/#$build/bench/#g" -e "s/--rows 100000/--rows 2000 --small 500/g"
}

# The server's administrator: root's sudo and systemctl, on the cluster pg_virtualenv made (its superuser
# in the PG* variables). PostgreSQL is installed already.
on_server() {
  local script
  script=$(step "$1")
  bash -euo pipefail -c "
    sudo() { while [ \$# -gt 0 ]; do case \$1 in -u) shift 2 ;; -*) shift ;; *) break ;; esac; done; \"\$@\"; }
    apt() { :; }
    systemctl() { pg_ctlcluster '${cluster%/*}' regress restart; }
    $script"
}

# A machine of the office: a home of its own, the program on the PATH, none of the PG* variables.
on_machine() {
  local home=$1
  shift
  mkdir -p "$home"
  (cd "$home" && env -i HOME="$home" PATH="$build/app:/usr/bin:/bin" LANG=C.UTF-8 LC_ALL=C.UTF-8 \
    XDG_RUNTIME_DIR="$home" bash -euo pipefail -c "$*")
}
admin=$work/admin
ivanova=$work/ivanova

# The office's register file, as the program made it on an operator's machine, with one row.
mkdir -p "$admin" "$ivanova"
chmod 700 "$admin" "$ivanova"
office=$work/office
mkdir -p "$office"
AGENSTVOVIVAZU=$office QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 XDG_RUNTIME_DIR=$work "$build/app/agenstvo" \
  >"$work/office.log" 2>&1 &
program=$!
for _ in $(seq 600); do
  [ -f "$office/read.me" ] && break
  kill -0 "$program" 2>/dev/null || { cat "$work/office.log" >&2; fail "the program ended early"; }
  sleep 0.1
done
kill -TERM "$program"
wait "$program" || true
sqlite3 "$office/agenstvo.sqlite" "INSERT INTO Agenstvo (Teleph, Status, Name) VALUES ('111-22-33', 'Агенство', 'Ёлка')"
cp "$office/agenstvo.sqlite" "$admin/"

on_server listen
on_server roles
on_server rights
[ "$(psql -Atc 'SHOW listen_addresses')" = '*' ] || fail "the server does not listen on every address"
[ "$(psql -Atc "SELECT count(*) FROM pg_hba_file_rules WHERE error IS NULL AND address = '$addr' AND
               database = '{agenstvo}' AND user_name = '{+agenstvo_operators,agenstvo_owner}'")" = 1 ] ||
  fail "pg_hba.conf has no sound line for the office"

on_machine "$admin" "$(step owner)" >"$work/owner.log" 2>&1 || { cat "$work/owner.log" >&2; fail "step 4"; }
grep -q 'Скопировано: записей 1, статусов 2.' "$work/owner.log" || { cat "$work/owner.log" >&2; fail "no copy"; }

on_machine "$ivanova" "$(step operator)" >"$work/check.log" 2>&1 || { cat "$work/check.log" >&2; fail "step 5"; }
for line in "Реестр: сервер $addr:$port, база agenstvo" 'Записей: 1' 'Полная проверка: ошибок нет, реестр исправен.'; do
  grep -qxF "$line" "$work/check.log" || { cat "$work/check.log" >&2; fail "--check did not say: $line"; }
done

# The operator: no superuser, owns none of the tables, and does an operator's work through her service.
as_ivanova() { on_machine "$ivanova" "psql 'service=agenstvo' -v ON_ERROR_STOP=1 -Atc \"$1\""; }
[ "$(as_ivanova 'SELECT rolsuper FROM pg_roles WHERE rolname = current_user')" = f ] || fail "a superuser"
[ "$(as_ivanova "SELECT count(*) FROM pg_tables WHERE tableowner = current_user")" = 0 ] || fail "owns tables"
as_ivanova "INSERT INTO Agenstvo (Teleph, Status, Name) VALUES ('222', 'Частник', 'Вторая')" >/dev/null
as_ivanova "UPDATE Agenstvo SET Name = 'Третья' WHERE Teleph = '222'" >/dev/null
as_ivanova "DELETE FROM Agenstvo WHERE Teleph = '222'" >/dev/null
# The program itself opens the register as the operator and reads all of it, ids to come included.
on_machine "$ivanova" "agenstvo --copy-from-server copy.sqlite" >"$work/copy.log" 2>&1 ||
  { cat "$work/copy.log" >&2; fail "the operator's copy from the server"; }
grep -q 'Скопировано: записей 1, статусов 2.' "$work/copy.log" || { cat "$work/copy.log" >&2; fail "no copy back"; }

# A table a later version adds, made by the owner: the operator writes it with no grant of its own.
on_machine "$admin" "psql 'host=$addr port=$port dbname=agenstvo user=agenstvo_owner' -v ON_ERROR_STOP=1 -qc \
  'CREATE TABLE LaterTable (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, Note text)'"
as_ivanova "INSERT INTO LaterTable (Note) VALUES ('later') RETURNING id" | grep -qx 1 || fail "the later table"

# ~/.pgpass readable by others is ignored, and the refusal is told.
chmod 644 "$ivanova/.pgpass"
if on_machine "$ivanova" "agenstvo --check" >"$work/pgpass.log" 2>&1; then
  fail "--check passed with ~/.pgpass of mode 0644"
fi
grep -qF 'Сервер базы данных отказал во входе: проверьте имя пользователя и пароль (~/.pgpass).' "$work/pgpass.log" &&
  grep -q 'no password supplied' "$work/pgpass.log" || { cat "$work/pgpass.log" >&2; fail "the refusal"; }
chmod 600 "$ivanova/.pgpass"

# service= inside connection=, libpq's keyword, reaches the same register.
printf '%s\n' 'engine=postgresql' 'connection="service=agenstvo"' >"$ivanova/.local/share/AgenstvoVivazu/agenstvo.conf"
on_machine "$ivanova" "agenstvo --check" >"$work/inside.log" 2>&1 || { cat "$work/inside.log" >&2; fail "connection=service"; }

on_machine "$admin" "$(step bench)" >"$work/bench.log" 2>&1 || { cat "$work/bench.log" >&2; fail "step 6"; }
grep -q '^pg_lookup_ratio ' "$work/bench.log" || { cat "$work/bench.log" >&2; fail "no server figures"; }
# The limits of step 7: the server takes the connections, and an operator's third is refused with the reason.
on_server limits
[ "$(psql -Atc 'SHOW max_connections')" = 250 ] || fail "max_connections is not raised"
for _ in 1 2; do
  on_machine "$ivanova" "psql 'service=agenstvo' -qAtc 'SELECT pg_sleep(120)'" >/dev/null 2>&1 &
done
for _ in $(seq 300); do
  [ "$(psql -Atc "SELECT count(*) FROM pg_stat_activity WHERE usename = 'ivanova'")" = 2 ] && break
  sleep 0.1
done
if on_machine "$ivanova" "agenstvo --check" >"$work/limit.log" 2>&1; then
  fail "--check passed over the operator's connection limit"
fi
psql -qAtc "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'ivanova'" >/dev/null
wait
grep -qF 'отказал в подключении' "$work/limit.log" && grep -qF 'too many connections for role "ivanova"' "$work/limit.log" ||
  { cat "$work/limit.log" >&2; fail "the refusal over the limit"; }
echo "the administrator's steps of the README hold on $addr:$port"
