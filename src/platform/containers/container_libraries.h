// The container libraries (libewf, libvmdk, libvhdi, libqcow) are loaded when
// a container is first opened, not when the program starts: most runs read
// raw disks and images, and loading and relocating the four libraries with
// theirs cost a start-up of every command more than its own work.
//
// A call goes through the macro of its library, which gives the function of
// that name, with the type its header declares, once the library is loaded:
//
//   EWF_CALL(libewf_handle_open)(handle, names, count, flags, &error);
//
// Every entry point into a library's code (an open, a listing of its files)
// loads the library first with LoadContainerLibrary and fails with the
// reason when it cannot be loaded.
#pragma once

#include <string>

namespace tessaly::platform::containers {

enum class ContainerLibrary { Ewf, Vmdk, Vhdi, Qcow };

// Loads the library once; false, with the reason in *why when given, when it
// cannot be loaded.
bool LoadContainerLibrary(ContainerLibrary library, std::string* why);

// The address of function `name` of the loaded library. A library without
// it (another version than the one the program was built with) ends the
// program with a message: the calls could not be made.
void* ContainerFunction(ContainerLibrary library, const char* name);

}  // namespace tessaly::platform::containers

// Each call site looks its function up once.
#define TESSALY_CONTAINER_CALL(library, function)                                                      \
  ([]() {                                                                                              \
    static const auto resolved = reinterpret_cast<decltype(&function)>(                                \
        ::tessaly::platform::containers::ContainerFunction(library, #function));                       \
    return resolved;                                                                                   \
  }())
#define EWF_CALL(function) \
  TESSALY_CONTAINER_CALL(::tessaly::platform::containers::ContainerLibrary::Ewf, function)
#define VMDK_CALL(function) \
  TESSALY_CONTAINER_CALL(::tessaly::platform::containers::ContainerLibrary::Vmdk, function)
#define VHDI_CALL(function) \
  TESSALY_CONTAINER_CALL(::tessaly::platform::containers::ContainerLibrary::Vhdi, function)
#define QCOW_CALL(function) \
  TESSALY_CONTAINER_CALL(::tessaly::platform::containers::ContainerLibrary::Qcow, function)
