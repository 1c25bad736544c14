# Sourced by the build scripts, with $root set: `launcher` holds CMake's
# compiler-launcher option when ccache is installed, so rebuilds of other
# checkouts and of the other build kinds (sanitizers, fuzzing) are cheap.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
