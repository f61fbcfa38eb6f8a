#pragma once

#include <QString>

#include <functional>
#include <memory>

class AgentDesk;
struct AppContext;
class ChatWindow;
class ConsoleWindow;
class DataModule;
class LoginWindow;
class PersonalOptionsWindow;
class PrestoredPicker;

// The console's long-lived windows over one application context: the login
// window at once; the data module on "qorv.mdb" in the working folder, the chat
// window, the two pre-stored pickers and the personal options window once the
// login window is up (prepareWindows, or the first time one is needed); the
// console window once the login succeeds. The program, the tests and the
// benchmarks build the console through it.
class ConsoleAssembly {
public:
    // The personal options window is handed to the console window.
    explicit ConsoleAssembly(AppContext &context);
    ~ConsoleAssembly();

    // Whether the windows could be made: preparing them fills the context's
    // data module and data-access library. When the database cannot be opened
    // its message is shown and the assembly is not ready: the console then ends.
    bool ready();

    AppContext &context() { return m_ctx; }
    LoginWindow &login() { return *m_login; }
    ChatWindow &chat();
    DataModule &data();
    PersonalOptionsWindow &options();
    // Makes the chat window, the pickers and the options window, unless made
    // already. The program asks for it once the login window shows, so that
    // the agent sees the login window first.
    void prepareWindows();
    // The console window, once the login has opened it.
    ConsoleWindow *console() { return m_console.get(); }
    // The agent's day behind it.
    AgentDesk *desk() { return m_desk.get(); }

    // Makes the agent's desk and the console window anew over the context as
    // it is now (a window made before is closed without a word to the service)
    // and shows it as showConsole says. The login's hand-over does this.
    ConsoleWindow &openConsole();

    // How the console window shows once it has been made; by default it is
    // left hidden.
    std::function<void(ConsoleWindow &)> showConsole;

private:
    AppContext &m_ctx;
    std::unique_ptr<LoginWindow> m_login;
    std::unique_ptr<ChatWindow> m_chat;
    std::unique_ptr<DataModule> m_dm;
    bool m_dataFailed = false;
    std::unique_ptr<PrestoredPicker> m_messagePicker;
    std::unique_ptr<PrestoredPicker> m_pagePicker;
    std::unique_ptr<PersonalOptionsWindow> m_options;
    std::unique_ptr<AgentDesk> m_desk;
    std::unique_ptr<ConsoleWindow> m_console;

    // After a sign-in: a day carries on when its session could not be renewed
    // and the same agent signed in again; otherwise a new console opens.
    void signedIn();
    // The session could not be renewed: the login window says why.
    void askToSignInAgain(const QString &reason);
};
