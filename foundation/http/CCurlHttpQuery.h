#pragma once
#include "foundation/http/CCurlHttpBase.h"

// A plain GET.
class CCurlHttpQuery : public CCurlHttpBase {
public:
    using CCurlHttpBase::CCurlHttpBase;
};
