/*
 * Guards libcurl's global set-up with a mutex and a flag, so repeated init() calls run it once;
 * after cleanup() clears the flag, init() sets libcurl up again.
 */
#include "foundation/http/CCurlHttpGlobal.h"

#include <curl/curl.h>

#include <mutex>

namespace {
std::mutex g_initMutex;
bool g_initDone = false;  // guarded by g_initMutex
}  // namespace

bool CCurlHttpGlobal::init() {
    std::lock_guard<std::mutex> lock(g_initMutex);
    if (g_initDone) return true;
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) return false;
    g_initDone = true;
    return true;
}

bool CCurlHttpGlobal::cleanup() {
    std::lock_guard<std::mutex> lock(g_initMutex);
    curl_global_cleanup();
    g_initDone = false;
    return true;
}
