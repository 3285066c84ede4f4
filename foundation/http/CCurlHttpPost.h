#pragma once
#include <string>

#include "foundation/http/CCurlHttpBase.h"

// A POST whose body is a text set beforehand (sent up to its first NUL).
class CCurlHttpPost : public CCurlHttpBase {
public:
    using CCurlHttpBase::CCurlHttpBase;

    // Must not change while a request runs.
    void setPostData(const std::string& data) { m_postData = data; }

protected:
    bool curSetOpt() override;

private:
    std::string m_postData;
};
