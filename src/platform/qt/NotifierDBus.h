#pragma once
// Desktop notifications through the session bus's
// org.freedesktop.Notifications, where the desktop has that service;
// nothing where it does not.
#include "runtime/services/Notifier.h"

class NotifierDBus : public rt::Notifier {
public:
    void notify(const std::string& title, const std::string& body) override;
};
