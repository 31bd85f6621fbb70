#include "app/shell/AppSaveAll.h"

#include "app/shell/AppDelegate.h"

bool CAppSaveAll::SaveAllData(std::string* why)
{
    // After an import, a synchronisation or a link: only what changed is written.
    return m_app && m_app->SaveAllData(why, true);
}
