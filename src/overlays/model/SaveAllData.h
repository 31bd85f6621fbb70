#pragma once
// Saving every store at once (GPX import and synchronisation ask for it),
// through the installed ISaveAllPort; without one nothing is saved.
#include "overlays/model/OverlayModelPorts.h"

// True when the installed port saved the marks, routes and tracks; `why`
// gets the reason they were not.
bool SaveAllData(std::string* why = nullptr);
