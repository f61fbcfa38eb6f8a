#include "console/app/ConsoleStartup.h"

#include "console/session/AppContext.h"
#include "core/Clock.h"
#include "console/session/CredentialStore.h"
#include "console/app/EffectSound.h"
#include "console/session/InstanceGuard.h"
#include "widgets/Prompter.h"
#include "console/data/QorvImports.h"
#include "console/chat/ChatWindow.h"
#include "console/data/DataModule.h"
#include "console/session/LoginWindow.h"
#include "console/main/ConsoleWindow.h"
#include "console/options/PersonalOptionsWindow.h"
#include "console/chat/PrestoredPicker.h"

#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>

#include <cstdio>

namespace {

bool haveDisplay() {
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Reports the first time a window is shown.
class ShownWatcher : public QObject {
public:
    ShownWatcher(QWidget *window, std::function<void(QWidget *)> callback)
        : QObject(window)
        , m_callback(std::move(callback)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show && m_callback) {
            auto callback = std::move(m_callback);
            m_callback = nullptr;
            callback(static_cast<QWidget *>(watched));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QWidget *)> m_callback;
};

} // namespace

std::unique_ptr<DataModule> openDataModule(Prompter &prompter) {
    try {
        return std::make_unique<DataModule>();
    } catch (const DataError &e) {
        prompter.message(nullptr, QStringLiteral("岚舟在线客服"), e.message(), Prompter::Icon::Error);
        return nullptr;
    }
}

int runConsole(int &argc, char **argv, const StartupOptions &options) {
    if (!haveDisplay()) {
        std::fputs("qorx needs a desktop to show its windows, and none was found (DISPLAY is not set).\n"
                   "Start it from a desktop session, or under a virtual display: xvfb-run -a ./qorx\n",
                   stderr);
        return 2;
    }
    QApplication app(argc, argv);

    InstanceGuard guard(options.instanceKey.isEmpty() ? InstanceGuard::defaultKey() : options.instanceKey);
    if (guard.RegisterInstance())
        return 0; // the running console has been brought to the front

    QApplication::setApplicationName(QStringLiteral("岚舟在线客服"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QTranslator qtTranslations;
    if (qtTranslations.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                            QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslations);

    WindowRaiser raiser;
    QObject::connect(&guard, &InstanceGuard::restoreRequested, &raiser, &WindowRaiser::restoreAndRaise);

    DialogPrompter prompter;
    SystemClock clock;
    KeychainCredentialStore credentials;
    EffectSound sound;
    AppContext context = AppContext::forDesktop(&prompter, &clock, &credentials);
    context.sound = &sound;

    // The long-lived windows, created hidden in their order; the login window is
    // the main window and the first to show.
    LoginWindow frm_login(context);
    ChatWindow frm_chat(context);
    std::unique_ptr<DataModule> dm1 = openDataModule(prompter);
    if (!dm1)
        return 1;
    context.dm = dm1.get();
    context.qorv = &qorvImports();
    PrestoredPicker frm_ycxx(context, frm_chat, PrestoredKind::Messages);
    PrestoredPicker frm_ycwy(context, frm_chat, PrestoredKind::Pages);
    PersonalOptionsWindow frm_sz(context);
    context.sz = &frm_sz;

    // After a successful login the console window is the agent's workplace for
    // the rest of the run; closing it ends the application. It is not made
    // modal: that would block the chat window, which opens on top of it.
    std::unique_ptr<ConsoleWindow> frm_main;
    frm_login.onLoggedIn = [&context, &frm_chat, &frm_main](LoginWindow *) {
        frm_main = std::make_unique<ConsoleWindow>(context, frm_chat);
        frm_main->setWindowState(Qt::WindowMaximized);
        frm_main->show();
    };
    if (options.loginShown)
        new ShownWatcher(&frm_login, options.loginShown);
    frm_login.show();
    const int code = app.exec();
    frm_main.reset(); // before the chat window and the data module it uses
    return code;
}
