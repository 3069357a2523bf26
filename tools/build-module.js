#!/usr/bin/env node
// Builds build/Release/kest_drive_extension.node with node-gyp against the
// headers that the host itself ships (<prefix>/include/node), so nothing is
// ever fetched. The host is the node that runs npm (npm install), or the one
// given with --host=<path to node>.
//
//   node tools/build-module.js [--host=/path/to/bin/node] [--debug]
'use strict';

const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const root = path.resolve(__dirname, '..');
const args = process.argv.slice(2);
const hostArg = args.find((a) => a.startsWith('--host='));
const host = fs.realpathSync(hostArg ? hostArg.slice('--host='.length)
  : (process.env.npm_node_execpath || process.execPath));
const nodedir = path.resolve(path.dirname(host), '..');

function fail(message) {
  console.error(`build-module: ${message}`);
  process.exit(1);
}

for (const f of ['include/node/node.h', 'include/node/common.gypi', 'include/node/config.gypi']) {
  if (!fs.existsSync(path.join(nodedir, f))) {
    fail(`${host} ships no headers (${path.join(nodedir, f)} is missing); ` +
      'install the host with its headers (Debian: the nodejs package with libnode-dev)');
  }
}

// node-gyp: the one npm hands to install scripts, else the copy bundled
// with npm (next to the npm that runs us, or next to the host, or on PATH).
function findNodeGyp() {
  const candidates = [];
  if (process.env.npm_config_node_gyp) candidates.push(process.env.npm_config_node_gyp);
  const npmDirs = [];
  if (process.env.npm_execpath) npmDirs.push(path.resolve(path.dirname(process.env.npm_execpath), '..'));
  npmDirs.push(path.join(nodedir, 'lib/node_modules/npm'));
  npmDirs.push(path.resolve(path.dirname(process.execPath), '../lib/node_modules/npm'));
  for (const dir of npmDirs) {
    try {
      candidates.push(require.resolve('node-gyp/bin/node-gyp.js', { paths: [path.join(dir, 'node_modules')] }));
    } catch (_) { /* not there */ }
  }
  return candidates.find((c) => fs.existsSync(c));
}
const nodeGyp = findNodeGyp();
if (!nodeGyp) fail('node-gyp not found (it comes with npm)');

// node-gyp itself runs on the node that runs this script (it needs a recent
// one); the module is built against the host's headers and configuration.
// configure + build, not rebuild: rebuild first deletes build/, where the
// native test builds live too.
const common = [`--nodedir=${nodedir}`];
if (args.includes('--debug')) common.push('--debug');
for (const step of [['configure'], ['build', `--jobs=${process.env.JOBS || 4}`]]) {
  const result = spawnSync(process.execPath, [nodeGyp, ...step, ...common], { cwd: root, stdio: 'inherit' });
  if (result.status !== 0) fail(`node-gyp ${step[0]} failed (${result.status === null ? result.signal : result.status})`);
}
