// The package's entry: the module that the install step built for this
// host (tools/build-module.js), whose exports hold the class
// KestDriveExtension. No binary ships with the package.
'use strict';

module.exports = require('./build/Release/kest_drive_extension.node');
