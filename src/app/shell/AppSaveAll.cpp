#include "app/shell/AppSaveAll.h"

#include "app/shell/AppDelegate.h"

bool CAppSaveAll::SaveAllData(std::string* why)
{
    return m_app && m_app->SaveAllData(why);
}
