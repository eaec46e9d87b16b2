# The runtime that the Windows DLLs link: MinGW's win32 thread model.
#
# A host may load and unload a DLL thousands of times (plugin hosts, MATLAB's
# loadlibrary, Python's ctypes), so the DLL must leave nothing behind at
# unload. The posix thread model's C++ runtime runs on winpthreads, whose
# static copy takes a thread-local-storage slot the first time it locks (the
# 32-bit runtime locks to register the DLL's unwind tables at every load) and
# never gives it back: after about a thousand cycles the host has no slot
# left. The win32 thread model's runtime calls the Windows API directly and
# keeps nothing. Nor do the DLLs link the C++ runtime's exception support,
# which allocates at every load (codec/CMakeLists.txt). The test programs stay
# on the posix model, which GoogleTest needs for std::mutex; the codec they
# share with the DLL uses no threads, so its objects link with either runtime.
#
# The toolchain file names the win32 model's compiler; the DLL is linked by
# the posix driver with that compiler's libgcc, libgcc_eh and libstdc++ found
# first, so that nothing pulls winpthreads in.
function(ostrevan_link_dll_runtime target)
  if(NOT OSTREVAN_DLL_RUNTIME_COMPILER)
    return()  # not a MinGW build
  endif()
  execute_process(COMMAND ${OSTREVAN_DLL_RUNTIME_COMPILER} -print-libgcc-file-name
                  OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  cmake_path(GET libgcc PARENT_PATH runtime_directory)
  target_link_options(${target} PRIVATE -L${runtime_directory})
endfunction()
