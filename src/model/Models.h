#pragma once

// The shared records of the application: enumerations, configuration, devices and history.
#include "model/Configuration.h"
#include "model/DeviceRecords.h"
#include "model/Enumerations.h"
