#include "console/app/ConsoleStartup.h"

#include "console/app/ConsoleAssembly.h"
#include "console/session/LoginWindow.h"

#include "console/app/EffectSound.h"
#include "console/data/DataModule.h"
#include "console/session/AppContext.h"
#include "console/session/CredentialStore.h"
#include "console/session/InstanceGuard.h"
#include "console/window/ConsoleWindow.h"
#include "core/Clock.h"
#include "widgets/Prompter.h"

#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTimer>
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

bool useChineseForQt() {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

std::unique_ptr<DataModule> openDataModule(Prompter &prompter) {
    try {
        return std::make_unique<DataModule>();
    } catch (const DataError &e) {
        prompter.error(nullptr, e.message());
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

    QApplication::setApplicationName(Prompter::applicationTitle());
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    useChineseForQt();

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
    ConsoleAssembly console(context);
    // The console window is not made modal: that would block the chat window,
    // which opens on top of it. Closing it ends the application.
    console.showConsole = [](ConsoleWindow &window) { window.showMaximizedCentred(); };
    if (options.loginShown)
        new ShownWatcher(&console.login(), options.loginShown);
    console.login().show();
    // The database and the other windows once the login window is up; without
    // the database the console cannot work and ends.
    QTimer::singleShot(0, &console.login(), [&console] {
        if (!console.ready())
            QCoreApplication::exit(1);
    });
    return app.exec();
}
