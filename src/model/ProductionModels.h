#pragma once

// The records the backup engine, the catch-up component and the store exchange.
#include "model/EngineRecords.h"
#include "model/Models.h"
