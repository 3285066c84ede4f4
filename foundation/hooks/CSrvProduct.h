#pragma once
// The product service object: where the program keeps its configuration.
// One instance lives for the whole run in g_pSrvProduct (made before main,
// never deleted). Any thread.
#include <string>

class CSrvProduct {
public:
    CSrvProduct() = default;
    virtual ~CSrvProduct() = default;

    // The data folder's config.ini (WinUtil::GetConfigPath): $XDG_DATA_HOME
    // (default ~/.local/share) + "/Tovanel/config.ini". Read from the
    // environment at each call.
    virtual std::wstring GetConfigPath();
};

extern CSrvProduct* g_pSrvProduct;
