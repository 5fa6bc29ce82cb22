// Desktop notifications over D-Bus, against a private bus of the test's own
// with a stand-in for the desktop's notification service.
#include "platform/qt/NotifierDBus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>

#include "QtApp.h"

namespace {



// Keeps what Notify calls carried.
class FakeNotifications : public QDBusVirtualObject {
  public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("Notify")) return false;
        calls.push_back(message.arguments());
        connection.send(message.createReply(QVariant::fromValue(static_cast<uint>(calls.size()))));
        return true;
    }
    std::vector<QList<QVariant>> calls;
};

// A bus of its own, gone with the test.
class PrivateBus {
  public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) return;
        process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
        if (!process_.waitForStarted(5000)) return;
        QDeadlineTimer deadline(5000);
        while (!process_.canReadLine() && !deadline.hasExpired()) process_.waitForReadyRead(100);
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~PrivateBus() {
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        process_.kill();
        process_.waitForFinished(5000);
    }
    bool up() const { return !address_.isEmpty(); }
    QDBusConnection connect(const QString& name) {
        names_.push_back(name);
        return QDBusConnection::connectToBus(address_, name);
    }

  private:
    QProcess process_;
    QString address_;
    QStringList names_;
};

TEST(NotifierDBusTest, NothingIsSentWithoutABusOrWithoutTheService) {
    qtApp();
    EXPECT_FALSE(NotifierDBus(QDBusConnection(QStringLiteral("never-connected"))).available());
    PrivateBus bus;
    if (!bus.up()) GTEST_SKIP() << "no dbus-daemon here";
    QDBusConnection client = bus.connect(QStringLiteral("client-alone"));
    ASSERT_TRUE(client.isConnected());
    NotifierDBus notifier(client);
    EXPECT_FALSE(notifier.available()) << "a bus without notifications";
    notifier.notify("Tormello", "nessuno");  // and no fault either
}

TEST(NotifierDBusTest, NotificationReachesTheDesktopService) {
    qtApp();
    PrivateBus bus;
    if (!bus.up()) GTEST_SKIP() << "no dbus-daemon here";
    QDBusConnection desktop = bus.connect(QStringLiteral("desktop"));
    QDBusConnection client = bus.connect(QStringLiteral("client"));
    ASSERT_TRUE(desktop.isConnected() && client.isConnected());
    FakeNotifications service;
    ASSERT_TRUE(desktop.registerVirtualObject(QString::fromLatin1(NotifierDBus::PATH), &service));
    ASSERT_TRUE(desktop.registerService(QString::fromLatin1(NotifierDBus::SERVICE)));

    NotifierDBus notifier(client);
    ASSERT_TRUE(notifier.available());
    notifier.notify("Tormello", "Spazzaneve passato in Via Roma alle 10:30");
    QDeadlineTimer deadline(5000);
    while (service.calls.empty() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(service.calls.size(), 1u);
    const QList<QVariant>& args = service.calls[0];
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[0].toString(), "Tormello");
    EXPECT_EQ(args[1].toUInt(), 0u) << "a new notification, replacing none";
    EXPECT_EQ(args[3].toString(), "Tormello");
    EXPECT_EQ(args[4].toString(), "Spazzaneve passato in Via Roma alle 10:30");
    EXPECT_EQ(args[7].toInt(), -1) << "the desktop's own time-out";
}

}  // namespace
