#!/bin/sh
# Installs what is needed, builds the application and starts it.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh build -DYOXA_BUILD_TESTS=OFF
exec ./build/src/yoxa-vodadereda "$@"
