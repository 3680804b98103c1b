# Sourced by the benchmark scripts: what each of them needs before it
# measures. Not a script of its own.
#
#   bench_setup <default build dir> <work dir prefix> <targets...>
#
# Checks for GNU time (the peak RSS of the measured process itself comes
# from it); configures <default build dir> as Release with the tests off
# unless BUILD names a build to use as it is; builds <targets>; and makes
# the work directory (WORK, or a new directory under /tmp removed at exit).
# Leaves $build (absolute), $work and $manager set, and the shell in $work.

bench_setup() {
  local default_build=$1 prefix=$2
  shift 2
  if [ ! -x /usr/bin/time ]; then
    echo "GNU time (/usr/bin/time) is needed: apt-get install time" >&2
    exit 1
  fi
  build="${BUILD:-$default_build}"
  if [ -z "${BUILD:-}" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DREGATE_BUILD_TESTS=OFF >/dev/null
  fi
  cmake --build "$build" -j "$(nproc)" --target "$@" >/dev/null
  build=$(cd "$build" && pwd)

  work="${WORK:-$(mktemp -d "/tmp/$prefix.XXXXXX")}"
  mkdir -p "$work"
  [ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT
  manager=.QORAM1.Print.Acme
  cd "$work"
}
