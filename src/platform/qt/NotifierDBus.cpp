#include "platform/qt/NotifierDBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

bool NotifierDBus::available() const {
    if (!bus_.isConnected() || !bus_.interface()) return false;
    const QString service = QString::fromLatin1(SERVICE);
    return bus_.interface()->isServiceRegistered(service).value() ||
           bus_.interface()->activatableServiceNames().value().contains(service);
}

void NotifierDBus::notify(const std::string& title, const std::string& body) {
    if (!available()) return;
    const QString service = QString::fromLatin1(SERVICE);
    QDBusMessage call = QDBusMessage::createMethodCall(service, QString::fromLatin1(PATH), service,
                                                       QStringLiteral("Notify"));
    // App name, the notification it replaces (none), icon, summary, body,
    // actions, hints, time-out (the desktop's own).
    call << QStringLiteral("Tormello") << 0u << QString() << QString::fromStdString(title)
         << QString::fromStdString(body) << QStringList() << QVariantMap() << -1;
    // The answer (the notification's id) is not needed: nothing waits for it.
    bus_.asyncCall(call);
}
