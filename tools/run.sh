#!/usr/bin/env bash
# The main job on a Debian machine: installs what building the module needs
# and is missing (not the test tool chain), builds the module with npm
# install (node-gyp against the local node's own headers), loads it through
# the package's entry and prints both digests, without and with a salt.
#
#   bash tools/run.sh [SALT]        default salt: "example-salt"
set -euo pipefail
cd "$(dirname "$0")/.."
salt=${1:-example-salt}

bash tools/install-deps.sh --module
npm install --no-audit --no-fund --loglevel=error

# The module writes its diagnostic lines (salt, adapter address, WMI status,
# UUID) to stdout as it works; the digests follow on their own lines.
KDE_SALT=$salt node -e '
  const { KestDriveExtension } = require(".");
  const salt = process.env.KDE_SALT;
  const object = new KestDriveExtension();
  const results = [
    ["getMacDeviceIdentify()", object.getMacDeviceIdentify()],
    [`getMacDeviceIdentify(${JSON.stringify(salt)})`, object.getMacDeviceIdentify(salt)],
    ["getMacUUID()", object.getMacUUID()],
    [`getMacUUID(${JSON.stringify(salt)})`, object.getMacUUID(salt)],
  ];
  console.log("");
  for (const [call, digest] of results) console.log(`${call.padEnd(40)} ${JSON.stringify(digest)}`);
'
