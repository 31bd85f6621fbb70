// The list of shown alarm notifications a killed run left: a text accepted
// is written back exactly as it was read, and every id in it is one a server
// can have given.
#include "foundation/notify/ShownNotifications.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<CShownNotification> shown;
    if (!ParseShownNotifications(text, shown)) {
        if (!shown.empty())
            std::abort();
        return 0;
    }
    for (const CShownNotification& n : shown)
        if (n.id == 0 || n.server.size() < 4 || n.server[0] != ':')
            std::abort();
    if (ShownNotificationsText(shown) != text)
        std::abort();
    return 0;
}
