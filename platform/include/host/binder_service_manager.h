#pragma once
// Host-only: the knobs of the in-process stand-in for the device's binder
// service manager (<android/binder_manager.h>).
//
// A device's service manager accepts a binder of VINTF stability only under
// an instance its VINTF manifest declares; here the manifest is what
// declare_vintf_manifest() loaded, nothing before. All functions are
// thread-safe.

#include <string>

namespace pasr_host {

// Declares every AIDL instance of a VINTF manifest fragment: each
// <hal format="aidl"> with its <name> and each of its <fqname> entries
// ("IName/instance") declares "name.IName/instance". Returns the number of
// instances declared, or -1 (errno set) when the file cannot be read.
int declare_vintf_manifest(const std::string& path);

// Declares one instance, "package.IName/instance".
void declare_vintf_instance(const std::string& instance);

// Forgets every registered service and every declaration.
void reset_binder_service_manager();

}  // namespace pasr_host
