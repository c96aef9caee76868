#pragma once
// The service class, for the system's own sources; its declaration is the
// library's public header.

#include <pasrmanager/PasrManager.h>
