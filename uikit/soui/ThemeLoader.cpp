#include "uikit/soui/ThemeLoader.h"

namespace SOUI {

std::unique_ptr<IResProvider> CreateExeResProvider() {
    auto provider = std::make_unique<SResProviderFiles>();
    provider->Init(kExeResRoot);
    return provider;
}

}  // namespace SOUI
