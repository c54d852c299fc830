# The platform layer's sources: the shared ones, written once over the
# primitives each system's files give, and one file per concern and system.
# Included by this folder's CMakeLists.txt and by the fuzz build.
set(platform_shared_sources
  "${CMAKE_CURRENT_LIST_DIR}/console_lines.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/copy_loop.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/file_streams.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/file_lock.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/ntfs_order.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/file_faults.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/process_faults.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/task_listing.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/utf8.cpp")
set(platform_linux_sources
  ${platform_shared_sources}
  "${CMAKE_CURRENT_LIST_DIR}/account_linux.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/file_lock_linux.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/files_linux.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/folders_swap_linux.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/process_linux.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/step_probe_clock_linux.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/text_linux.cpp")
set(platform_windows_sources
  ${platform_shared_sources}
  "${CMAKE_CURRENT_LIST_DIR}/account_windows.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/file_lock_windows.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/files_windows.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/folders_swap_windows.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/process_windows.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/step_probe_clock_windows.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/text_windows.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/win32_support.cpp")
# The step probe of a measuring build (step_probe.h); its clocks are built
# always, for the benchmarks.
set(platform_probe_sources "${CMAKE_CURRENT_LIST_DIR}/step_probe.cpp")
