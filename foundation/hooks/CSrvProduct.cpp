#include "foundation/hooks/CSrvProduct.h"

#include <new>

#include "foundation/utility/winutil/WinUtil.h"

std::wstring CSrvProduct::GetConfigPath() { return WinUtil::GetConfigPath(); }

// A failed allocation leaves the pointer null rather than ending the program.
CSrvProduct* g_pSrvProduct = new (std::nothrow) CSrvProduct();
