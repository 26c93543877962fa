# Shared by the scripts: the source root, ccache settings that let a fresh
# clone in another folder reuse the cache, and the job count.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=true
JOBS=$(nproc 2>/dev/null || echo 2)
