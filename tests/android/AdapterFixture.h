#pragma once

#include "android/ADBAdapter.h"
#include "support/FakePhone.h"
#include "support/ProcessProbe.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace kelvarro::testing {

inline const QString kSerial = QStringLiteral("R58M12345AB");

// What a failing command prints and its status, and the message the adapter must make of it.
struct FailureCase {
    QByteArray standardOutput;
    QByteArray standardError;
    int status;
    QString message;
};

// One fake phone and an adapter on it that records every child it runs and every pause it takes
// (pauses are not slept). `hangingCommandLimit` shortens the time limit of each call the phone will
// hang, so tests of hanging commands end soon; every call it answers keeps its own limit, however
// slowly a busy machine lets it answer.
class AdapterTest : public ::testing::Test {
protected:
    struct Request {
        QStringList arguments;
        std::chrono::milliseconds timeLimit;
        bool operator==(const Request&) const = default;
    };

    void SetUp() override
    {
        ASSERT_FALSE(FakePhone::systemAdbShadowsFake()) << "an adb at a system path would be used instead";
        phone.addDevice({.serial = kSerial});
    }

    ADBAdapter& adapter()
    {
        if (!adapter_) {
            ADBAdapter::Options options;
            options.runProcess = [this](const ProcessRequest& request) {
                ProcessRequest changed = request;
                {
                    const std::lock_guard lock(mutex_);
                    requests_.push_back({request.arguments, request.timeLimit.value_or(std::chrono::milliseconds(-1))});
                    if (hangingCommandLimit && request.timeLimit && phone.hangs(request.arguments))
                        changed.timeLimit = std::min(*request.timeLimit, *hangingCommandLimit);
                }
                return runProcess(changed);
            };
            options.pause = [this](std::chrono::milliseconds duration, std::stop_token) {
                {
                    const std::lock_guard lock(mutex_);
                    pauses_.push_back(duration);
                }
                if (onPause)
                    onPause();
            };
            adapter_ = ADBAdapter::create(phone.fileManager(), options);
        }
        return *adapter_;
    }

    std::vector<Request> requests()
    {
        const std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::chrono::milliseconds> pauses()
    {
        const std::lock_guard lock(mutex_);
        return pauses_;
    }

    static QString sha256(const QByteArray& bytes)
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }

    // What a deletion of a file holding `content` is told its verified copy holds.
    static VerifiedContent verified(const QByteArray& content) { return {content.size(), sha256(content)}; }

    static QByteArray readLocal(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // The user-facing message of the ADBError `call` throws, or a note that it threw none.
    template <typename Call>
    static QString adbErrorMessage(Call&& call)
    {
        try {
            call();
        } catch (const ADBError& error) {
            return error.message();
        }
        return QStringLiteral("<no ADBError>");
    }

    FakePhone phone;
    std::optional<std::chrono::milliseconds> hangingCommandLimit;
    std::function<void()> onPause;

private:
    std::mutex mutex_;
    std::vector<Request> requests_;
    std::vector<std::chrono::milliseconds> pauses_;
    std::unique_ptr<ADBAdapter> adapter_;
};

} // namespace kelvarro::testing
