#pragma once
// GPX import, synchronisation and links save through the application: the
// stores that changed, the chart view and the settings.
#include "overlays/model/OverlayModelPorts.h"

class AppDelegate;

class CAppSaveAll : public ISaveAllPort
{
public:
    // The app that saves (wiring sets it each start).
    void Attach(AppDelegate* app) { m_app = app; }

    bool SaveAllData(std::string* why) override;

private:
    AppDelegate* m_app = nullptr;
};
