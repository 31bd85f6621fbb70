/*
 * Forwards a save of every store to whatever ISaveAllPort is installed.
 */
#include "overlays/model/SaveAllData.h"

bool SaveAllData(std::string* why)
{
    return Port<ISaveAllPort>().SaveAllData(why);
}
