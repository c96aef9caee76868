// vendor.xol.memory.pasrmanager@1.1-service: publishes the one PasrManager
// as IPasrManager/default. init starts it (the .rc beside this file) and
// restarts it whenever it exits.

#include "service_body.h"

int main() { return pasr_service::run_service("default"); }
