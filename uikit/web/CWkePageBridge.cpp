/*
 * Forwards what a page calls through the channel straight to the owning control; the ended
 * request's address is dropped.
 */
#include "uikit/web/CWkePageBridge.h"

#include "uikit/web/SWkeWebkit.h"

namespace SOUI {

QString CWkePageBridge::invoke(const QString& name, const QStringList& args) { return m_owner->OnPageCall(name, args); }

void CWkePageBridge::requestFailed(const QString& url) { m_owner->OnEngineRequestFailed(url); }

void CWkePageBridge::requestEnded(const QString&) { m_owner->OnEngineRequestEnd(); }

}  // namespace SOUI
