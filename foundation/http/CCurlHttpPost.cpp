/*
 * Sends m_postData as a POST body that libcurl reads in place, not copied.
 */
#include "foundation/http/CCurlHttpPost.h"

bool CCurlHttpPost::curSetOpt() {
    if (!setOpt(CURLOPT_POST, 1L)) return false;
    return setOpt(CURLOPT_POSTFIELDS, m_postData.c_str());
}
