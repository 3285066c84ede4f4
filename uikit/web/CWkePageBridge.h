#pragma once
// The object a page of one web view reaches through QWebChannel: page
// functions bound to that view, and the injected listener's reports of
// sub-resource failures and ends. UI thread (QWebChannel delivers there).
#include <QObject>
#include <QString>
#include <QStringList>

namespace SOUI {

class SWkeWebkit;

class CWkePageBridge : public QObject {
    Q_OBJECT
public:
    CWkePageBridge(SWkeWebkit* owner, QObject* parent) : QObject(parent), m_owner(owner) {}

    Q_INVOKABLE QString invoke(const QString& name, const QStringList& args);
    Q_INVOKABLE void requestFailed(const QString& url);
    Q_INVOKABLE void requestEnded(const QString& url);

private:
    SWkeWebkit* m_owner;
};

}  // namespace SOUI
