# Source lists shared by binding.gyp and CMakeLists.txt (which reads this
# file), so the module build and the native test build cannot drift apart.
# One path per line, in quotes, relative to the project root.
{
  'variables': {
    # The device-identity readers: the same sources on every system.
    'device_identity_sources': [
      'extend/device_identity/md5_hasher.cc',
      'extend/device_identity/wmi_query.cc',
      'extend/device_identity/machine_uuid.cc',
      'extend/device_identity/disk_serial.cc',
      'extend/device_identity/permanent_mac.cc',
      'extend/device_identity/adapter_address.cc',
      'extend/device_identity/text_conversion.cc',
      'extend/device_identity/wmic_uuid.cc',
      'extend/device_identity/guid_text.cc',
    ],
    # The stand-in for the Windows calls on other systems, in two halves:
    # the base (last error, code pages, standard output) is shared with the
    # tests' scripted platform; the system half (heap, adapters, COM and WMI,
    # device I/O, processes) is what the scripted platform replaces.
    'linux_base_sources': [
      'extend/platform/linux/win_error.cc',
      'extend/platform/linux/win_codepage.cc',
      'extend/platform/linux/win_stdout.cc',
    ],
    'linux_system_sources': [
      'extend/platform/linux/win_heap.cc',
      'extend/platform/linux/win_handle.cc',
      'extend/platform/linux/win_com.cc',
      'extend/platform/linux/win_wmi.cc',
      'extend/platform/linux/wmi_classes.cc',
      'extend/platform/linux/wql.cc',
      'extend/platform/linux/sys_files.cc',
      'extend/platform/linux/net_adapters.cc',
      'extend/platform/linux/win_deviceio.cc',
      'extend/platform/linux/win_iphlpapi.cc',
      'extend/platform/linux/win_pipe.cc',
      'extend/platform/linux/win_process.cc',
      'extend/platform/linux/command_line.cc',
      'extend/platform/linux/process_paths.cc',
      'extend/platform/linux/errno_map.cc',
      'extend/platform/linux/win_guid.cc',
    ],
  },
}
