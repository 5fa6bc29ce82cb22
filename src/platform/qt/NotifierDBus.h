#pragma once
// Desktop notifications through the session bus's
// org.freedesktop.Notifications, where the desktop has that service (running,
// or started on demand); nothing where it does not.
#include <QDBusConnection>

#include "runtime/services/Notifier.h"

class NotifierDBus : public rt::Notifier {
public:
    static constexpr const char* SERVICE = "org.freedesktop.Notifications";
    static constexpr const char* PATH = "/org/freedesktop/Notifications";

    NotifierDBus() : bus_(QDBusConnection::sessionBus()) {}
    // On another bus (tests bring one of their own).
    explicit NotifierDBus(const QDBusConnection& bus) : bus_(bus) {}

    // Whether the bus has the service now.
    bool available() const;
    void notify(const std::string& title, const std::string& body) override;

private:
    QDBusConnection bus_;
};
