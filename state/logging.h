#pragma once
// Every line of the system is logged under one tag.
#ifndef LOG_TAG
#define LOG_TAG "pasr-manager"
#endif
#include <log/log.h>
