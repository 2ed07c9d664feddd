/*
 * Loads each container library on first demand and looks up functions in it by name. Both public
 * functions go through Load, which tries dlopen once per library and keeps the handle or the error
 * text for the rest of the run. A failed load is therefore never retried: LoadContainerLibrary
 * reports it to the caller, while ContainerFunction ends the program.
 */
#include "platform/containers/container_libraries.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

// The file names the build linked against (set by the build from the
// libraries' own records); the usual ones otherwise.
#ifndef TESSALY_LIBEWF_SONAME
#define TESSALY_LIBEWF_SONAME "libewf.so.2"
#endif
#ifndef TESSALY_LIBVMDK_SONAME
#define TESSALY_LIBVMDK_SONAME "libvmdk.so.1"
#endif
#ifndef TESSALY_LIBVHDI_SONAME
#define TESSALY_LIBVHDI_SONAME "libvhdi.so.1"
#endif
#ifndef TESSALY_LIBQCOW_SONAME
#define TESSALY_LIBQCOW_SONAME "libqcow.so.1"
#endif

namespace tessaly::platform::containers {
namespace {

struct Loaded {
  const char* file;
  std::once_flag once;
  void* handle = nullptr;
  std::string error;
};

// Function-local statics give one record per library, built thread-safely on the first call;
// callers share it by reference.
Loaded& Of(ContainerLibrary library) {
  static Loaded ewf{TESSALY_LIBEWF_SONAME, {}, nullptr, {}};
  static Loaded vmdk{TESSALY_LIBVMDK_SONAME, {}, nullptr, {}};
  static Loaded vhdi{TESSALY_LIBVHDI_SONAME, {}, nullptr, {}};
  static Loaded qcow{TESSALY_LIBQCOW_SONAME, {}, nullptr, {}};
  switch (library) {
    case ContainerLibrary::Ewf: return ewf;
    case ContainerLibrary::Vmdk: return vmdk;
    case ContainerLibrary::Vhdi: return vhdi;
    case ContainerLibrary::Qcow: return qcow;
  }
  return ewf;
}

Loaded& Load(ContainerLibrary library) {
  Loaded& loaded = Of(library);
  // Concurrent first callers wait here until the load has finished, so handle and error can be
  // read afterwards without a lock.
  std::call_once(loaded.once, [&loaded] {
    // Kept loaded to the end: containers closed later still run its code.
    loaded.handle = dlopen(loaded.file, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (loaded.handle == nullptr) {
      // Read once into a variable, because dlerror clears its message when called and may return
      // null.
      const char* error = dlerror();
      loaded.error = std::string("cannot load ") + loaded.file + (error != nullptr ? std::string(": ") + error : "");
    }
  });
  return loaded;
}

}  // namespace

bool LoadContainerLibrary(ContainerLibrary library, std::string* why) {
  const Loaded& loaded = Load(library);
  // *why is written only on failure.
  if (loaded.handle == nullptr && why != nullptr) *why = loaded.error;
  return loaded.handle != nullptr;
}

void* ContainerFunction(ContainerLibrary library, const char* name) {
  const Loaded& loaded = Load(library);
  void* function = loaded.handle != nullptr ? dlsym(loaded.handle, name) : nullptr;
  if (function == nullptr) {
    std::fprintf(stderr, "tessaly: %s: %s is missing (%s)\n", loaded.file, name,
                 loaded.handle == nullptr ? loaded.error.c_str() : "another version of the library");
    std::abort();
  }
  return function;
}

}  // namespace tessaly::platform::containers
