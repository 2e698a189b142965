#pragma once

// The ground the window's tests stand on: the core's ground (own folders, an agent's environment with
// the real signing library, Redis, demo keys) plus a runtime folder of their own, and helpers that
// answer the modal boxes and dialogs the window opens, from inside their event loops.

#include "../app/CoreTestGround.h"

#include "ui/MainWindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace korvel::test {

// Runs AAction on the next modal window that is not AOpenAlready, once it shows; fails the test when
// none shows within ATimeout. The waiting timer is given back, to be deleted when no window is due.
inline QTimer* OnNextModal(std::function<void(QWidget*)> AAction, QWidget* AOpenAlready = nullptr,
                           std::chrono::milliseconds ATimeout = std::chrono::seconds(20))
{
    auto* timer = new QTimer;
    const auto deadline = std::chrono::steady_clock::now() + ATimeout;
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, AOpenAlready, action = std::move(AAction)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != AOpenAlready && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        } else if (std::chrono::steady_clock::now() > deadline) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal window showed";
        }
    });
    timer->start(20);
    return timer;
}

// The text of the next message box, answered with the button captioned AButton.
inline void AnswerNextBox(std::string& AText, const QString& AButton = QStringLiteral("OK"),
                          QWidget* AOpenAlready = nullptr)
{
    OnNextModal(
        [&AText, AButton](QWidget* AModal) {
            auto* box = qobject_cast<QMessageBox*>(AModal);
            if (!box) {
                ADD_FAILURE() << "not a message box: " << AModal->metaObject()->className();
                AModal->close();
                return;
            }
            AText = box->text().toStdString();
            for (QAbstractButton* button : box->buttons())
                if (button->text() == AButton) {
                    button->click();
                    return;
                }
            ADD_FAILURE() << "no button " << AButton.toStdString() << " on \"" << AText << "\"";
            box->reject();
        },
        AOpenAlready);
}

class UiTestGround : public CoreTestGround {
protected:
    void TearDown() override
    {
        FWindow.reset();
        CoreTestGround::TearDown();
    }

    ui::TMainFrm& StartWindow(const std::vector<std::string>& AArguments = {})
    {
        FWindow = std::make_unique<ui::TMainFrm>(AArguments);
        return *FWindow;
    }

    // Waits (processing events) until the key-loading timer has loaded the keys.
    bool WaitForKeys(int ATimeoutMs = 30000)
    {
        return WaitUntil([this] { return FWindow->Core().KeysLoaded(); }, ATimeoutMs);
    }

    static bool WaitUntil(const std::function<bool()>& ACondition, int ATimeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
        while (!ACondition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    EnvGuard FRuntime{"XDG_RUNTIME_DIR", FDir.Folder() + "runtime/"};
    std::unique_ptr<ui::TMainFrm> FWindow;
};

}  // namespace korvel::test
