# The module as users build it (npm install -> node-gyp), against the headers
# of the host it is built for. The source lists come from extend/sources.gypi,
# which the native test build reads as well.
{
  'includes': ['extend/sources.gypi'],
  'targets': [
    {
      'target_name': 'kest_drive_extension',
      'sources': [
        '<@(device_identity_sources)',
        'extend/kest_drive_extension.cc',
      ],
      'include_dirs': ['extend'],
      'variables': {
        # The host-import binding is the module's own (see the Windows source).
        'win_delay_load_hook': 'false',
      },
      'conditions': [
        ['OS=="linux"', {
          'sources': [
            '<@(linux_base_sources)',
            '<@(linux_system_sources)',
          ],
          'cflags': ['-fvisibility=hidden'],
          'cflags_cc': ['-fvisibility=hidden', '-fvisibility-inlines-hidden'],
          'ldflags': [
            # The initialiser-table slot is the library's only export.
            '-Wl,--version-script=<(module_root_dir)/extend/kest_drive_extension.map',
          ],
        }],
        ['OS=="linux" and node_module_version<108', {
          # Older hosts default to C++14; the module is C++17 (newer hosts
          # set C++17 or, from 24 on, C++20, which their headers need).
          'cflags_cc!': ['-std=gnu++14'],
          'cflags_cc': ['-std=gnu++17'],
        }],
        ['OS=="win"', {
          'sources': ['extend/kest_drive_extension_win_host.cc'],
          'defines': ['UNICODE', '_UNICODE', 'WIN32_LEAN_AND_MEAN', 'NOMINMAX', '_WIN32_WINNT=0x0601'],
          'libraries': ['delayimp.lib', 'iphlpapi.lib', 'ole32.lib', 'oleaut32.lib', 'wbemuuid.lib'],
          'msvs_settings': {
            'VCLinkerTool': {'AdditionalOptions': ['/DELAYLOAD:node.exe']},
          },
        }],
        ['OS=="win" and node_module_version<108', {
          # Newer hosts set C++17 or later themselves.
          'msvs_settings': {
            'VCCLCompilerTool': {'AdditionalOptions': ['/std:c++17']},
          },
        }],
      ],
    },
  ],
}
