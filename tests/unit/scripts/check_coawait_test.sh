#!/usr/bin/env bash
# scripts/check-coawait finds a conditional inside a co_await operand and passes the
# forms that are not it. usage: check_coawait_test.sh PATH_TO_CHECK_COAWAIT
set -uo pipefail
check=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
expect() { # expect RC LINE...
  local want=$1; shift
  printf '%s\n' "$@" >"$tmp/t.cpp"
  "$check" "$tmp/t.cpp" >"$tmp/out" 2>&1
  local rc=$?
  if [ "$rc" != "$want" ]; then
    echo "FAIL: want exit $want, got $rc for: $*"; cat "$tmp/out"; fail=1
  fi
}
# Positive: the conditional's temporaries live inside the awaited call.
expect 1 'co_await f(x ? std::nullopt : std::optional<QString>(y));'
expect 1 'co_await' '    f(a,' '      b ? c : d);'
# Negative: built before, around the co_awaits, after the awaited value, or only in text.
expect 0 'const auto arg = x ? std::nullopt : std::optional<QString>(y);' 'co_await f(arg);'
expect 0 'const bool ok = e ? co_await a(*e) : co_await b(id, std::nullopt);'
expect 0 'if ((co_await m()) ? 1 : 2) {}'
expect 0 'co_await g(QStringLiteral("a ? b : c")); // co_await g(a ? b : c)'
expect 0 'co_await g(R"(a ? b : c)", 1'"'"'000);'
[ "$fail" = 0 ] && echo "check-coawait: all cases pass"
exit $fail
